// The purge tool's entry point. The run sequence is not built yet: the tool prints nothing and
// exits with 99, the code it gives for a missing argument.
int main(int argc, char** argv) { return 99; }
