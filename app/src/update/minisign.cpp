/*
 * Checks a Minisign signature with libsodium. The Base64 public-key and signature files are
 * decoded and split into lines, and their binary lines are checked for length, algorithm and
 * matching key id. Ed25519 then verifies the data, or its BLAKE2b-512 hash for the "ED" form, and
 * finally the global signature over the signature plus the trusted comment. Each failing step
 * returns its own French message, so the first failed check is the one reported.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace update {
namespace {

constexpr std::size_t KEY_ID_BYTES = 8;

std::optional<std::string> base64_decode(std::string_view text) {
  // The buffer is at least as large as any valid decoding: each 4 Base64 characters give at most 3
  // bytes, plus 3 spare for a last partial group. For example, 56 characters get 45 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // No characters are ignored, and the decoder must consume the whole text. Stopping early, as at
  // a stray space or line feed, counts as invalid.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// Splits a file into its lines; a final line feed ends the last line, and a
// carriage return before a line feed is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string hex_key_id(std::string_view id) {
  // Key ids are shown the way the signing tool prints them: little-endian, upper case.
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read from last to first, so an id whose bytes are 01 02 … 08 prints as
  // 0807060504030201.
  for (std::size_t i = id.size(); i-- > 0;) {
    auto b = static_cast<unsigned char>(id[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool ed25519_ok(std::string_view sig, std::string_view message, std::string_view pk) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(pk.data())) == 0;
}

}  // namespace

std::expected<std::string, std::string> verify_minisign(std::string_view public_key_b64,
                                                        std::string_view signature_b64,
                                                        std::string_view data) {
  // This must succeed before any other libsodium call below.
  if (sodium_init() < 0)
    return std::unexpected(std::string("la bibliothèque des signatures n'a pas pu démarrer"));

  // The public key.
  auto key_file = base64_decode(public_key_b64);
  if (!key_file) return std::unexpected(std::string("la clé publique n'est pas en Base64 valide"));
  auto key_lines = split_lines(*key_file);
  if (key_lines.size() < 2)
    return std::unexpected(std::string("le fichier de la clé publique n'a pas de ligne de clé"));
  auto key = base64_decode(key_lines[1]);
  // The key line must decode to exactly 2 + 8 + 32 = 42 bytes: the algorithm, the key id and the
  // Ed25519 public key.
  if (!key || key->size() != 2 + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES)
    return std::unexpected(std::string("la ligne de clé n'est pas une clé publique Minisign"));
  // Only the first two bytes are compared, so a key marked "ED" is refused here, even though
  // signatures may use that form.
  if (key->compare(0, 2, "Ed") != 0)
    return std::unexpected(std::string("la clé publique n'est pas une clé Minisign Ed25519"));
  std::string_view key_id = std::string_view(*key).substr(2, KEY_ID_BYTES);
  std::string_view pk = std::string_view(*key).substr(2 + KEY_ID_BYTES);

  // The signature file: untrusted comment, signature, trusted comment, global signature.
  auto sig_file = base64_decode(signature_b64);
  if (!sig_file) return std::unexpected(std::string("la signature n'est pas en Base64 valide"));
  auto lines = split_lines(*sig_file);
  if (lines.size() < 4) return std::unexpected(std::string("le fichier de signature est incomplet"));
  auto sig = base64_decode(lines[1]);
  // A signature line must hold exactly 2 + 8 + 64 = 74 bytes: the algorithm, the key id and the
  // Ed25519 signature.
  if (!sig || sig->size() != 2 + KEY_ID_BYTES + crypto_sign_BYTES)
    return std::unexpected(std::string("la ligne de signature n'est pas une signature Minisign"));
  constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
  if (!lines[2].starts_with(TRUSTED_PREFIX))
    return std::unexpected(
        std::string("le fichier de signature n'a pas de ligne de commentaire de confiance"));
  // The trusted comment runs to the end of its line, without any carriage return, because
  // split_lines has already dropped it. It is the text the global signature covers and the caller
  // receives.
  std::string_view trusted_comment = lines[2].substr(TRUSTED_PREFIX.size());
  auto global_sig = base64_decode(lines[3]);
  if (!global_sig || global_sig->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("la ligne de signature globale n'est pas une signature Minisign"));

  std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  std::string_view sig_key_id = std::string_view(*sig).substr(2, KEY_ID_BYTES);
  std::string_view signature = std::string_view(*sig).substr(2 + KEY_ID_BYTES);
  if (algorithm != "Ed" && algorithm != "ED")
    return std::unexpected(std::string("la signature utilise un algorithme inconnu"));
  // Ids are compared before any cryptography, so a package signed with another key gets a message
  // naming both ids.
  if (sig_key_id != key_id)
    return std::unexpected("le paquet a été signé avec une autre clé (identifiant " + hex_key_id(sig_key_id) +
                           " au lieu de " + hex_key_id(key_id) + ")");

  bool valid;
  if (algorithm == "ED") {
    // Pre-hashed: the signature covers the BLAKE2b-512 hash of the file.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    // Unkeyed BLAKE2b with its largest 64-byte output. Those 64 bytes, not the data, are the
    // signed message.
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    valid =
        ed25519_ok(signature, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()), pk);
  } else {
    valid = ed25519_ok(signature, data, pk);
  }
  if (!valid) return std::unexpected(std::string("la signature du paquet n'est pas valide"));

  // The global message is the 64 raw signature bytes followed by the trusted comment's text.
  // Editing that comment therefore fails here even when the data's signature holds.
  std::string global_message(signature);
  global_message.append(trusted_comment);
  if (!ed25519_ok(*global_sig, global_message, pk))
    return std::unexpected(std::string("le commentaire de confiance de la signature a été modifié"));
  return std::string(trusted_comment);
}

}  // namespace update
