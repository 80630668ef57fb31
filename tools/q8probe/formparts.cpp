// q8probe formparts: renders a stored form as one Shift_JIS page, so that a browser can show it
// and post it as a user would.
//
//   formparts ROOT DIR render [--both] [--view]
//       the form whose parts files lie in DIR (under the data directory): its visible parts, or
//       with --both the visible and then the hidden ones; with --view every part is shown as
//       text, as a report is shown to a reader
//
// The calculated parts are recalculated first, and the attachment parts shown in upload mode
// (with their button). Each part's HTML follows in list order, a <BR> before every part that
// begins a line. A load failure prints "code N" on standard error and
// exits with 1.
#include <cstdio>
#include <string>
#include <vector>

#include "core/object/basepaths.h"
#include "formparts/cqyhioformpartsattach.h"
#include "formparts/cqyhioformpartsautocal.h"
#include "formparts/cqyhioformpartss.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

// The display mode in which an attachment part shows its upload button.
constexpr int kUploadMode = 1;

int Usage() {
  std::fprintf(stderr, "usage: q8probe formparts ROOT DIR render [--both] [--view]\n");
  return kExitUsage;
}

int RunFormParts(const std::vector<std::string>& args) {
  if (args.size() < 3 || args[2] != "render") return Usage();
  bool both = false;
  bool view = false;
  for (size_t k = 3; k < args.size(); ++k) {
    bool& option = args[k] == "--both" ? both : view;
    if ((args[k] != "--both" && args[k] != "--view") || option) return Usage();
    option = true;
  }
  if (!SetRoot(args[0])) return kExitUsage;
  CQYHioFormPartssInDir form(args[1], UnderFileDir(args[1]));
  form.set_load_both(both);
  form.set_view_only(view);
  if (int rc = form.LoadParts()) return Fail(rc);
  for (int k = 0; k < form.count(); ++k) {
    // A formula that cannot be worked out keeps the value it had.
    if (auto* calculated = dynamic_cast<CQYHioFormPartsAutoCal*>(form.part(k))) {
      calculated->Recalculate(&form);
    }
    if (auto* attach = dynamic_cast<CQYHioFormPartsAttach*>(form.part(k))) {
      attach->SetAttachContext("", "", "", kUploadMode);
    }
  }
  std::string page = "<meta charset=\"Shift_JIS\">\n<form method=\"post\">\n";
  for (int k = 0; k < form.count(); ++k) {
    CQYHioFormParts* part = form.part(k);
    if (part->IsBr()) page += "<BR>";
    page += part->GetHtml();
    page += "\n";
  }
  page += "</form>\n";
  std::fwrite(page.data(), 1, page.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kExitFailed;
}

}  // namespace

Q8PROBE_COMMAND(formparts,
                "formparts ROOT DIR render [--both] [--view]  (code N on stderr, exit 1)",
                RunFormParts);

}  // namespace q8probe
