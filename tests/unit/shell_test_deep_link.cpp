/*
 * Checks how a link in the app's own scheme becomes a path to open. parse_deep_link takes the
 * first path parameter and percent-decodes it. It accepts the result only below a module folder,
 * refusing control characters, backslashes and dot segments that leave that folder.
 * split_query_fragment and has_control_char are checked on their own. second_start_links picks
 * links out of a second start's arguments, and parse_deep_link_payload reads the links sent in an
 * event as a JSON array.
 */
#include <gtest/gtest.h>

#include "shell/deep_link.h"

namespace {

// The scheme is matched regardless of case, the host must be exactly open, and a slash after it is
// allowed. A + decodes to a space, other parameters and empty pairs are skipped, the link's own
// fragment is ignored, and with several path parameters the first one wins.
TEST(DeepLink, Accepted) {
  const struct {
    std::string_view link;
    std::string_view path;
  } cases[] = {
      {"orva-meralt://open?path=/meralt/controle/", "/meralt/controle/"},
      {"orva-meralt://open?path=%2Fmeralt%2Fcontrole%2F", "/meralt/controle/"},
      {"orva-meralt://open?path=%2Fmeralt%2Fcontrole%2F%3Fid%3D42", "/meralt/controle/?id=42"},
      {"orva-meralt://open?path=/meralt/a%23x", "/meralt/a#x"},
      {"orva-meralt://open?x=1&path=/cloud/&path=/meralt/", "/cloud/"},
      {"orva-meralt://open?&&path=/cloud/", "/cloud/"},
      {"orva-meralt://open?path=/meralt/a+b", "/meralt/a b"},
      {"orva-meralt://open/?path=/meralt/#frag", "/meralt/"},
      {"ORVA-MERALT://open?path=/meralt/", "/meralt/"},
      {"orva-meralt://open?path=/static/app.css", "/static/app.css"},
      // Only the part before "?" or "#" must be a module path.
      {"orva-meralt://open?path=/meralt/%3Fnext%3D/admin/", "/meralt/?next=/admin/"},
      {"orva-meralt://open?path=/meralt/%3Fx%3D/../../admin/", "/meralt/?x=/../../admin/"},
      // Dot segments that stay inside the module.
      {"orva-meralt://open?path=/meralt/a/../controle/", "/meralt/a/../controle/"},
      {"orva-meralt://open?path=/meralt/./", "/meralt/./"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::parse_deep_link(c.link), std::optional<std::string>(c.path)) << c.link;
}

// Refused here: the root itself, paths outside a module folder, a double slash, an encoded
// backslash, and control characters including DEL and the C1 range. So are dot segments that leave
// the module, whether plain, encoded once or encoded twice. The parameter name is case-sensitive,
// and the first path parameter decides even when a later one would pass. The link must be the
// scheme, two slashes and exactly open.
TEST(DeepLink, Refused) {
  const std::string_view cases[] = {
      "orva-meralt://open?path=/",
      "orva-meralt://open?path=/%3Fx",
      "orva-meralt://open?path=/admin/",
      "orva-meralt://open?path=//meralt/",
      "orva-meralt://open?path=/meralt/%5C..",
      "orva-meralt://open?path=/meralt/%0A",
      "orva-meralt://open?path=/meralt/%C2%85",
      "orva-meralt://open?path=/meralt/%7F",
      // Dot segments, plain or percent-encoded, that resolve outside the module.
      "orva-meralt://open?path=/meralt/../admin/",
      "orva-meralt://open?path=/meralt/%2e%2e/admin/",
      "orva-meralt://open?path=/meralt/%252e%252e/admin/",
      "orva-meralt://open?path=/meralt/%252E./admin/",
      "orva-meralt://open?path=/meralt/.%252e/admin/",
      "orva-meralt://open?path=/meralt/..%3Fx",
      "orva-meralt://open?path=/meralt/..#x",
      "orva-meralt://open?path=/cloud/../meralt/../",
      "orva-meralt://open?path=/static/x/../../admin/",
      "orva-meralt://open?path=",
      "orva-meralt://open?path",
      "orva-meralt://open",
      "orva-meralt://open?",
      "orva-meralt://open?Path=/meralt/",
      "orva-meralt://open?path=/admin/&path=/meralt/",
      "orva-meralt://OPEN?path=/meralt/",
      "orva-meralt://other?path=/meralt/",
      "orva-meralt:open?path=/meralt/",
      "orva-meralt:///open?path=/meralt/",
      "orva-meraltx://open?path=/meralt/",
      "https://open?path=/meralt/",
      "orva-meralt://open?path=meralt/",
      "not a url",
      "",
  };
  for (const auto link : cases) EXPECT_EQ(shell::parse_deep_link(link), std::nullopt) << link;
}

// split_query_fragment cuts at whichever of ? or # comes first and can return an empty text.
// has_control_char counts NUL given with an explicit length, C0 bytes, DEL and the two-byte C1
// forms, while accented letters and the no-break space pass.
TEST(DeepLink, TextHelpers) {
  EXPECT_EQ(shell::split_query_fragment("/a/?b#c"), "/a/");
  EXPECT_EQ(shell::split_query_fragment("/a/#c?b"), "/a/");
  EXPECT_EQ(shell::split_query_fragment("/a/"), "/a/");
  EXPECT_EQ(shell::split_query_fragment("?x"), "");

  EXPECT_FALSE(shell::has_control_char("/meralt/é ü\xC2\xA0"));
  EXPECT_TRUE(shell::has_control_char(std::string_view("a\0b", 3)));
  EXPECT_TRUE(shell::has_control_char("a\x1F"));
  EXPECT_TRUE(shell::has_control_char("a\x7F"));
  EXPECT_TRUE(shell::has_control_char("a\xC2\x80"));
  EXPECT_TRUE(shell::has_control_char("a\xC2\x9F"));
  EXPECT_FALSE(shell::has_control_char("a\xC3\x80"));  // À
}

// Only arguments that start with the lower-case scheme and two slashes are kept, as given and in
// order. Their paths are not checked here, so the admin link passes while the upper-case and
// slashless ones are dropped.
TEST(DeepLink, SecondStartArguments) {
  const std::vector<std::string> args = {"/usr/bin/orva-meralt",
                                         "--flag",
                                         "orva-meralt://open?path=/meralt/",
                                         "ORVA-MERALT://open?path=/cloud/",
                                         "orva-meralt:open",
                                         "orva-meralt://open?path=/admin/"};
  EXPECT_EQ(shell::second_start_links(args), (std::vector<std::string>{"orva-meralt://open?path=/meralt/",
                                                                       "orva-meralt://open?path=/admin/"}));
  EXPECT_TRUE(shell::second_start_links({"/usr/bin/orva-meralt"}).empty());
}

// The payload must be one JSON array of strings, with blanks around it allowed, and each entry
// must be an absolute address. Each comes back in serialized form: scheme and host go to lower
// case, a space is percent-encoded and a bare host gets its slash. An empty array gives an empty
// list, not nullopt.
TEST(DeepLink, EventPayload) {
  using V = std::vector<std::string>;
  EXPECT_EQ(shell::parse_deep_link_payload(R"(["orva-meralt://open?path=/meralt/"])"),
            V{"orva-meralt://open?path=/meralt/"});
  // The serialisation, not the text received.
  EXPECT_EQ(
      shell::parse_deep_link_payload(R"( [ "ORVA-MERALT://open?path=/meralt/ a", "HTTPS://X.example" ] )"),
      (V{"orva-meralt://open?path=/meralt/%20a", "https://x.example/"}));
  EXPECT_EQ(shell::parse_deep_link_payload("[]"), V{});

  // Anything else is refused as a whole: an object, a lone string, a relative entry, a number,
  // null, a nested array, trailing text or a second array, an unclosed array, empty text and text
  // that is not JSON.
  const std::string_view refused[] = {
      R"({"url":"orva-meralt://open?path=/meralt/"})",
      R"("orva-meralt://open?path=/meralt/")",
      R"(["orva-meralt://open?path=/meralt/", "/meralt/"])",
      R"(["orva-meralt://open?path=/meralt/", 3])",
      R"([null])",
      R"([["orva-meralt://open?path=/meralt/"]])",
      R"(["orva-meralt://open?path=/meralt/"] x)",
      R"(["orva-meralt://open?path=/meralt/"][])",
      R"(["orva-meralt://open?path=/meralt/")",
      "",
      "not json",
  };
  for (const auto payload : refused)
    EXPECT_EQ(shell::parse_deep_link_payload(payload), std::nullopt) << payload;
}

}  // namespace
