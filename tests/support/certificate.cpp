/*
 * Runs the openssl program found on PATH to write a key and certificate, reporting a missing
 * program or nonzero exit as a test failure.
 */
#include "support/certificate.h"

#include <gtest/gtest.h>

#include "support/find_program.h"
#include "support/server_process.h"

namespace vesk::testing {

bool MakeSelfSignedCertificate(const std::filesystem::path& dir, const std::string& subject_alt_name) {
  ProcessOptions o;
  o.binary = FindOnPath("openssl").value_or("");
  if (o.binary.empty()) {
    ADD_FAILURE() << "openssl is not installed (scripts/install-deps.sh --test)";
    return false;
  }
  const std::string name = subject_alt_name.substr(subject_alt_name.find(':') + 1);
  o.cwd = dir;
  o.args = {"req",         "-x509",   "-newkey",
            "rsa:2048",    "-nodes",  "-subj",
            "/CN=" + name, "-addext", "subjectAltName=" + subject_alt_name,
            "-days",       "1",       "-keyout",
            "key.pem",     "-out",    "cert.pem"};
  RunResult r = RunToEnd(o);
  EXPECT_EQ(r.status, 0) << "openssl failed: " << r.err;
  return r.status == 0;
}

}  // namespace vesk::testing
