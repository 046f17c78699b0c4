#include "internal/service/auth_service.h"

#include <utility>

#include "platform/mutex.h"

namespace vesk::service {

namespace {

// Replaced only at start-up, but read by every login on the hashing workers.
class VerifierSlot {
 public:
  void Set(std::shared_ptr<const auth::CredentialVerifier> v) {
    platform::MutexLock hold(mu_);
    verifier_ = std::move(v);
  }
  std::shared_ptr<const auth::CredentialVerifier> Get() {
    platform::MutexLock hold(mu_);
    return verifier_;
  }

 private:
  platform::Mutex mu_;
  std::shared_ptr<const auth::CredentialVerifier> verifier_ GUARDED_BY(mu_);
};

VerifierSlot& slot() {
  static VerifierSlot s;
  return s;
}

}  // namespace

void SetCredentialVerifier(std::shared_ptr<const auth::CredentialVerifier> verifier) {
  slot().Set(std::move(verifier));
}

std::shared_ptr<api::v1::common::LoginRes> LoginService::Login(const api::v1::common::LoginReq& req) const {
  return Decide(req).res;
}

LoginDecision LoginService::Decide(const api::v1::common::LoginReq& req) const {
  // The verifier stays alive for the whole check, even if another is installed meanwhile.
  std::shared_ptr<const auth::CredentialVerifier> verifier = slot().Get();
  if (!verifier) return {};
  const auth::Verdict verdict = verifier->Check(req.Email, req.Password);
  if (verdict != auth::Verdict::Accepted) return {.res = nullptr, .unavailable = verdict == auth::Verdict::Unavailable};
  auto res = std::make_shared<api::v1::common::LoginRes>();
  res->Message = "Login successful";
  // The password never goes into the answer.
  res->Data = json::Value(json::Object{{"email", json::Value(req.Email)}});
  return {.res = std::move(res)};
}

}  // namespace vesk::service
