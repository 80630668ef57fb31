// Result codes of the report family. The report operations also return the value codes
// (core/cq8string.h), the store and object codes (core/object/result_codes.h) and the
// application's database codes (core/db/appcodes.h) unchanged.
#pragma once

constexpr int kNippoNoCustomer = -1001;      // neither dealer nor end user given
constexpr int kNippoNoPrevious = -1003;      // the report a new one follows does not exist
constexpr int kNippoPartialDate = -1004;     // a partial date its integer store refuses, or a
                                             // day or month without the larger parts
constexpr int kNippoEndUserDiffers = -1006;  // adding: the end user differs from the case's
constexpr int kNippoProductsDiffer = -1007;  // adding: the products differ from the case's
constexpr int kNippoBeforePrevDate = -1008;  // dated before the previous report of its case
constexpr int kNippoBeforePrevTime = -1009;  // same day as the previous report, starting no
                                             // later than it
constexpr int kNippoAfterNextDate = -1012;   // dated after the next report of its case
constexpr int kNippoAfterNextTime = -1013;   // same day as the next report, not ending before
                                             // it starts
constexpr int kNippoTantoMismatch = -1015;   // another user manages the case or holds the report
constexpr int kNippoNoticeKind = -1021;      // the private-notice work record failed
constexpr int kNippoNoDay = -1111;           // no day given to a search by date or the purge
constexpr int kNippoCustomerChange = -1112;  // only the case's manager may change its customers
constexpr int kNippoProductsChange = -1113;  // only the case's manager may change its products
constexpr int kNippoAddBusy = -1114;         // adding: the database or a user's lock is held
constexpr int kNippoModifyBusy = -1115;      // modifying: the same
constexpr int kNippoDeleteBusy = -1116;      // deleting or purging: the same
constexpr int kNippoWorkFolder = -1117;      // the folder of the work notes is a symbolic link
                                             // or no directory: nothing is touched
