// Server addresses: normalisation, the canonical check, labels and the active
// server, over one table of typed texts.
#include <gtest/gtest.h>

#include "settings/addresses.h"

namespace {

constexpr const char* kEmpty = "Indiquez l\u2019adresse Web de votre institution.";
constexpr const char* kInvalid = "Adresse de serveur invalide.";
constexpr const char* kHttps = "Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.";
constexpr const char* kNoServer = "Aucun serveur n\u2019est encore configuré.";

struct Row {
  const char* text;
  const char* result;  // the canonical text, or the sentence
  const char* label;   // nullptr when normalising fails
  bool canonical;      // is_canonical_address(text)
};

const Row kRows[] = {
    // A host alone, with white space around it (ASCII and Unicode).
    {"example.org", "https://example.org/", "example.org", false},
    {"  Example.ORG\t", "https://example.org/", "example.org", false},
    {"\u00A0\u3000example.org\u2029\u0085", "https://example.org/", "example.org", false},
    {"https://example.org/", "https://example.org/", "example.org", true},
    {" https://example.org/", "https://example.org/", "example.org", false},
    {"https://example.org/ ", "https://example.org/", "example.org", false},
    {"https://example.org", "https://example.org/", "example.org", false},
    {"https://Example.org/", "https://example.org/", "example.org", false},
    {"HTTPS://example.org/", "https://example.org/", "example.org", false},
    // The path is dropped; the default port too, another port stays.
    {"example.org/meralt/controle/", "https://example.org/", "example.org", false},
    {"https://example.org/x/", "https://example.org/", "example.org", false},
    {"example.org:443", "https://example.org/", "example.org", false},
    {"https://example.org:443/", "https://example.org/", "example.org", false},
    {"example.org:8443", "https://example.org:8443/", "example.org:8443", false},
    {"https://example.org:8443/", "https://example.org:8443/", "example.org:8443", true},
    // IP addresses and international names in their serialised forms.
    {"[0:0::1]:8443", "https://[::1]:8443/", "[::1]:8443", false},
    {"https://[2001:db8:0:0:0:0:0:1]:9000/x", "https://[2001:db8::1]:9000/", "[2001:db8::1]:9000", false},
    {"https://[::1]/", "https://[::1]/", "[::1]", true},
    {"localhost", "https://localhost/", "localhost", false},
    {"127.0.0.1", "https://127.0.0.1/", "127.0.0.1", false},
    {"0x7f.1", "https://127.0.0.1/", "127.0.0.1", false},
    {"Bücher.example", "https://xn--bcher-kva.example/", "xn--bcher-kva.example", false},
    // Nothing to read.
    {"", kEmpty, nullptr, false},
    {" \t\u2028\u3000", kEmpty, nullptr, false},
    // Texts the parser rejects.
    {"https://exa mple.org/", kInvalid, nullptr, false},
    {"example.org:99999", kInvalid, nullptr, false},
    {"https://", kInvalid, nullptr, false},
    {"[::1", kInvalid, nullptr, false},
    {"example.org/x://y", kInvalid, nullptr, false},  // "://" anywhere: no https prefix, so no scheme
    {"example.org/login?next=https://a.example/", kInvalid, nullptr, false},
    {"https:example.org", kInvalid, nullptr, false},  // https://https:example.org: a bad port
    // Parsed, but not a plain https address. http fails on this, not on parsing.
    {"http://example.org", kHttps, nullptr, false},
    {"ftp://example.org/", kHttps, nullptr, false},
    {"foo://example.org/", kHttps, nullptr, false},
    {"https://user@example.org/", kHttps, nullptr, false},
    {"https://:secret@example.org/", kHttps, nullptr, false},
    {"mailto:x@example.org", kHttps, nullptr, false},  // https://mailto:x@example.org
    // A host and port read as a scheme when "://" comes later: no host.
    {"example.org:8443/login?next=https://a.example/", kHttps, nullptr, false},
    {"example.org/?", kHttps, nullptr, false},
    {"example.org?a=1", kHttps, nullptr, false},
    {"example.org/#", kHttps, nullptr, false},
    {"example.org#top", kHttps, nullptr, false},
};

TEST(ServerAddresses, NormaliseCheckLabelAndActive) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(std::string("text \"") + row.text + "\"");
    const auto address = settings::normalize_server_address(row.text);
    if (row.label) {
      ASSERT_TRUE(address) << address.error();
      EXPECT_EQ(address->href(), row.result);
      EXPECT_EQ(settings::host_label(*address), row.label);
      EXPECT_TRUE(settings::is_canonical_address(address->href()));
    } else {
      ASSERT_FALSE(address) << address->href();
      EXPECT_EQ(address.error(), row.result);
    }
    EXPECT_EQ(settings::is_canonical_address(row.text), row.canonical);

    // The active server: an empty text has its own sentence; any other text
    // gives what normalising gives.
    const auto active = settings::active_server_url(row.text);
    const std::string expected_active = std::string_view(row.text).empty() ? kNoServer : row.result;
    EXPECT_EQ(active ? active->href() : active.error(), expected_active);
  }
}

TEST(ServerAddresses, LabelOfAnAddressWithoutHost) {
  EXPECT_EQ(settings::host_label(*url::Url::parse("mailto:x@example.org")), "mailto:x@example.org");
  EXPECT_EQ(settings::host_label(*url::Url::parse("sc://h:5/p")), "h:5");
}

}  // namespace
