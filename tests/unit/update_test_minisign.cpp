// Minisign verification against signatures made by the real minisign program.
#include <gtest/gtest.h>

#include "config/build_config.h"
#include "update/minisign.h"
#include "update_test_support.h"

namespace {

using namespace update_test;

// Line n (from 0) of a text file.
std::string line_of(const std::string& file, int n) {
  // Each pass moves start just past the next newline, and the substring runs to the following
  // newline or to the end of the file. For example, with "a\nbc\nd" and n = 1, start becomes 2,
  // the next newline is at 4, and the result is "bc".
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

// Decoded Base64 is never longer than its text, so a buffer of text.size() bytes is enough. len
// receives the real decoded size, which the resize keeps, and any invalid character throws.
std::string decode_b64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad Base64");
  out.resize(len);
  return out;
}

// All tests share the key pairs and the package, made once per suite, because each key pair and
// each signature comes from running the minisign program.
class UpdateMinisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    key_ = new KeyPair(make_key_pair(dir_->path(), "good"));
    other_ = new KeyPair(make_key_pair(dir_->path(), "other"));
    std::string package;
    // The bytes are a deterministic 70000-byte sequence of values 0 to 250, so the same package is
    // written for every run.
    for (int i = 0; i < 70000; ++i) package += static_cast<char>(i * 31 % 251);
    write_file(*dir_ / "package.bin", package);
  }
  // Deleting in reverse order of creation leaves dir_ for last; its destructor removes the folder
  // that holds the key files.
  static void TearDownTestSuite() {
    delete other_;
    delete key_;
    delete dir_;
  }
  // The package is read back from disk on each call rather than kept in memory.
  static std::string package() { return read_file(*dir_ / "package.bin"); }

  static TempDir* dir_;
  static KeyPair* key_;
  static KeyPair* other_;
};
// The pointers stay null until SetUpTestSuite fills them.
TempDir* UpdateMinisign::dir_ = nullptr;
KeyPair* UpdateMinisign::key_ = nullptr;
KeyPair* UpdateMinisign::other_ = nullptr;

TEST_F(UpdateMinisign, AcceptsGoodSignatures) {
  // Pre-hashed (the program's default) and legacy signatures.
  for (bool legacy : {false, true}) {
    // sign writes package.bin.minisig beside the package, overwriting the one from the previous
    // pass, and returns that file in Base64.
    std::string sig = sign(*key_, *dir_ / "package.bin", legacy, "orva-meralt 1.2.0 linux");
    auto ok = update::verify_minisign(key_->public_b64(), sig, package());
    ASSERT_TRUE(ok) << (legacy ? "legacy: " : "pre-hashed: ") << ok.error();
    // The trusted comment, which the global signature covers, comes with it.
    EXPECT_EQ(*ok, "orva-meralt 1.2.0 linux");
  }
  // An empty package signs and verifies too.
  write_file(*dir_ / "empty.bin", "");
  // The default trusted comment is used here; only success is checked.
  EXPECT_TRUE(update::verify_minisign(key_->public_b64(), sign(*key_, *dir_ / "empty.bin"), ""));
}

TEST_F(UpdateMinisign, RejectsBadSignatures) {
  const std::string data = package();
  const std::string pk = key_->public_b64();
  std::string tampered = data;
  // Flipping the low bit of one byte inside the 70000 changes the data but keeps its length.
  tampered[1234] ^= 1;

  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    // The trusted comment holds "timestamp:1" so the replacement below can find it.
    const std::string sig = sign(*key_, *dir_ / "package.bin", legacy, "timestamp:1 file:package.bin");
    EXPECT_EQ(update::verify_minisign(pk, sig, tampered).error(), "la signature du paquet n'est pas valide");
    EXPECT_EQ(update::verify_minisign(pk, sig, data.substr(0, data.size() - 1)).error(),
              "la signature du paquet n'est pas valide");

    // Another key: the key ids differ.
    auto other = update::verify_minisign(other_->public_b64(), sig, data);
    ASSERT_FALSE(other);
    // The message carries the key id, which differs for each generated key pair, so only its
    // prefix is compared.
    EXPECT_TRUE(other.error().starts_with("le paquet a été signé avec une autre clé (identifiant "))
        << other.error();

    // An altered trusted comment breaks the global signature.
    std::string file = read_file(*dir_ / "package.bin.minisig");
    // The replacement has the same 11 characters as "timestamp:1". The signature line over the
    // data stays valid, so only the global signature over the trusted comment fails.
    auto at = file.find("timestamp:1");
    ASSERT_NE(at, std::string::npos);
    file.replace(at, 11, "timestamp:2");
    EXPECT_EQ(update::verify_minisign(pk, base64(file), data).error(),
              "le commentaire de confiance de la signature a été modifié");
  }

  // Our key id in front of another key's signature: the id alone proves nothing.
  const std::string ours = read_file(*dir_ / "package.bin.minisig");
  // This overwrites package.bin.minisig, which is why ours was read first.
  sign(*other_, *dir_ / "package.bin");
  const std::string theirs = read_file(*dir_ / "package.bin.minisig");
  std::string mixed = decode_b64(line_of(ours, 1)).substr(0, 10) + decode_b64(line_of(theirs, 1)).substr(10);
  std::string forged = ours;
  // Our trusted comment and global signature are kept, so the key id matches and only the
  // signature over the data can fail.
  forged.replace(forged.find(line_of(ours, 1)), line_of(ours, 1).size(), base64(mixed));
  EXPECT_EQ(update::verify_minisign(pk, base64(forged), data).error(),
            "la signature du paquet n'est pas valide");
}

TEST_F(UpdateMinisign, RejectsMalformedInput) {
  const std::string data = package();
  const std::string pk = key_->public_b64();
  const std::string sig = sign(*key_, *dir_ / "package.bin");
  const std::string sig_file = read_file(*dir_ / "package.bin.minisig");
  struct Case {
    std::string key, sig, error;
  };
  // "sig + \n" shows that a trailing newline makes the Base64 invalid. Cutting four characters
  // removes the last Base64 group, so the decoded file loses its final bytes from the global
  // signature line.
  for (const Case& c : std::vector<Case>{
           {pk, "not base64!", "la signature n'est pas en Base64 valide"},
           {pk, sig + "\n", "la signature n'est pas en Base64 valide"},
           {pk, sig.substr(0, sig.size() - 4),
            "la ligne de signature globale n'est pas une signature Minisign"},
           {pk, base64("untrusted comment: x\n"), "le fichier de signature est incomplet"},
           {pk, base64(sig_file.substr(0, sig_file.find("trusted comment:", 20))),
            "le fichier de signature est incomplet"},
           {pk, base64("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"),
            "la ligne de signature n'est pas une signature Minisign"},
           {pk, base64([&] {
              std::string f = sig_file;
              // The search starts at offset 20 to skip the "trusted comment: " inside "untrusted
              // comment: " on the first line. The 17 replaced characters are exactly "trusted
              // comment: ".
              f.replace(f.find("trusted comment: ", 20), 17, "comment: ");
              return f;
            }()),
            "le fichier de signature n'a pas de ligne de commentaire de confiance"},
           {"%%%", sig, "la clé publique n'est pas en Base64 valide"},
           {base64("untrusted comment: only one line\n"), sig,
            "le fichier de la clé publique n'a pas de ligne de clé"},
           {base64("untrusted comment: x\nRWQ=\n"), sig,
            "la ligne de clé n'est pas une clé publique Minisign"},
       }) {
    auto result = update::verify_minisign(c.key, c.sig, data);
    // The expected message is printed on failure so the failing case can be identified.
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  // A signature file with CRLF line ends still verifies.
  std::string crlf;
  // Each newline becomes CR LF, and every other character is copied as is.
  for (char ch : sig_file) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_TRUE(update::verify_minisign(pk, base64(crlf), data));
}

TEST_F(UpdateMinisign, BuiltInKeyIsAMinisignKey) {
  // The configured key decodes (152 characters of Base64 for a 114-byte file);
  // a package signed by another key is refused by key id, not by format.
  const std::string& configured = buildcfg::updater_pubkey();
  // The length is checked only when ORVA_TEST_UPDATER_PUBKEY is unset. 114 bytes are 38 groups of
  // 3, which gives 38 × 4 = 152 characters.
  if (std::getenv("ORVA_TEST_UPDATER_PUBKEY") == nullptr) {
    EXPECT_EQ(configured.size(), 152u);
  }
  // The signature comes from other_, so a refusal by key id shows that the configured key itself
  // parsed.
  auto result = update::verify_minisign(configured, sign(*other_, *dir_ / "package.bin"), package());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("le paquet a été signé avec une autre clé")) << result.error();
}

}  // namespace
