/*
 * Checks that markup characters in a notification body are escaped, including ampersands inside
 * attributes, while quotes, line breaks and accented text pass unchanged.
 */
#include <gtest/gtest.h>

#include "host/plugins.h"

namespace {

TEST(HostNotification, BodyIsShownAsWritten) {
  EXPECT_EQ(
      host::notification::body_markup_escaped(
          "<b>Eve</b> & <a href=\"https://x.example/?a=1&b=2\">lien</a>\n«é»"),
      "&lt;b&gt;Eve&lt;/b&gt; &amp; &lt;a href=\"https://x.example/?a=1&amp;b=2\"&gt;lien&lt;/a&gt;\n«é»");
}

}  // namespace
