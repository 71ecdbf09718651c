// Minisign signature checks (Ed25519 over the file, or over its BLAKE2b-512
// hash, plus the global signature over the trusted comment).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace update {

// Verifies `data` against a signature with a public key.
// `public_key_b64`: standard Base64 of a Minisign public-key file (a comment
// line, then the Base64 of "Ed" + 8-byte key id + 32-byte key).
// `signature_b64`: standard Base64 of a Minisign signature file.
// The value: the signature's trusted comment, which the global signature
// covers. The error text says, in French, why the check failed.
std::expected<std::string, std::string> verify_minisign(std::string_view public_key_b64,
                                                        std::string_view signature_b64,
                                                        std::string_view data);

}  // namespace update
