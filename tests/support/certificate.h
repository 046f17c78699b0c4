// Test certificates, made with the openssl program.
#pragma once

#include <filesystem>
#include <string>

namespace vesk::testing {

// A self-signed certificate and its key as cert.pem and key.pem in `dir`, valid for one day for
// `subject_alt_name` ("IP:127.0.0.1", "DNS:chat.example.org"). False, with a test failure saying why,
// when openssl is missing or fails.
bool MakeSelfSignedCertificate(const std::filesystem::path& dir, const std::string& subject_alt_name);

}  // namespace vesk::testing
