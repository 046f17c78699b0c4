// The login endpoint's result record (also the declared result of the chat endpoint).
#pragma once

#include <string>

#include "json/value.h"

namespace vesk::common {

struct LoginRes {
  std::string Message;
  json::Value Data;
};

}  // namespace vesk::common
