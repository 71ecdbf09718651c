// What the user is told about updates, and the in-page banner that tells it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/updater.h"

namespace update {

// The page route whose navigation starts the installation of the pending release.
inline constexpr std::string_view INSTALL_ROUTE = "/__orva_update__/install";

struct Notice {
  std::string title;
  std::string text;                   // line feeds are shown as line breaks
  std::optional<std::string> accept;  // the accept button's label, or none

  bool operator==(const Notice&) const = default;
};

Notice no_base_notice();
Notice build_failure_notice(std::string_view error);
Notice check_failure_notice(std::string_view error);
Notice up_to_date_notice();
Notice release_notice(const Update& update);
Notice progress_notice();
Notice install_failure_notice(std::string_view error);

// The text of the release notice: the version line, the notes trimmed of
// white space followed by a line break when there are any, then the closing
// sentence.
std::string release_notice_text(const Version& version, const Version& current,
                                const std::optional<std::string>& notes);

// The notice for a check's outcome, or none: failures, the missing base and
// the up-to-date case are shown only for a check the user asked for; a found
// release always is.
std::optional<Notice> check_notice(const CheckOutcome& outcome, bool interactive);

// The banner's data, the compact JSON object {"title","text","accept","route"}
// (accept null when absent).
std::string banner_json(std::string_view title, std::string_view text,
                        std::optional<std::string_view> accept);
std::string banner_json(const Notice& notice);

// The banner script: a function expression that takes the banner's data,
// ending in "})(" so that the data's JSON text and ");" complete the call.
std::string_view update_banner_script_prefix();

// The script to evaluate in a page: the banner script, the JSON text, ");".
std::string update_banner_script(std::string_view json);

}  // namespace update
