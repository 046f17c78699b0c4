#include "internal/service/auth_service.h"

namespace vesk::service {

namespace {
CredentialVerifier& verifier() {
  static CredentialVerifier v;
  return v;
}
}  // namespace

void SetCredentialVerifier(CredentialVerifier v) { verifier() = std::move(v); }

bool VerifyCredentials(std::string_view email, std::string_view password) {
  const CredentialVerifier& v = verifier();
  return v && v(email, password);
}

std::shared_ptr<api::v1::common::LoginRes> LoginSuccess(const api::v1::common::LoginReq& req) {
  auto res = std::make_shared<api::v1::common::LoginRes>();
  res->Message = "Login successful";
  res->Data = json::Value(json::Object{{"email", json::Value(req.Email)}});
  return res;
}

std::shared_ptr<api::v1::common::LoginRes> LoginService::Login(const api::v1::common::LoginReq& req) const {
  if (!VerifyCredentials(req.Email, req.Password)) return nullptr;
  return LoginSuccess(req);
}

}  // namespace vesk::service
