// SPDX-License-Identifier: MIT
#include "failure.hpp"

#include "result_names.hpp"

namespace drux::tool {
namespace {

struct KindEntry {
  FailureKind kind;
  const char* name;
  int exitCode;
};

constexpr KindEntry kKinds[] = {
    {FailureKind::kCall, "call", kExitCallFailed},
    {FailureKind::kConnect, "connect", kExitNoConnection},
    {FailureKind::kTimeout, "timeout", kExitTimedOut},
    {FailureKind::kIncomplete, "incomplete", kExitIncomplete},
    {FailureKind::kInterrupted, "interrupted", kExitInterrupted},
    {FailureKind::kFile, "file", kExitCallFailed},
    {FailureKind::kInput, "input", kExitCallFailed},
    {FailureKind::kUsage, "usage", kExitUsage},
};

const KindEntry& Entry(FailureKind kind) {
  for (const KindEntry& entry : kKinds) {
    if (entry.kind == kind) return entry;
  }
  return kKinds[0];
}

}  // namespace

Failure Failure::Call(const std::string& call, int code) {
  return {FailureKind::kCall, call + " returned " + Describe(code), call, code, std::nullopt};
}

int ExitCode(FailureKind kind) { return Entry(kind).exitCode; }

Json ErrorJson(const Failure& failure) {
  Json error = Json::Object();
  error.Add("kind", Entry(failure.kind).name).Add("message", failure.message);
  if (!failure.call.empty()) error.Add("call", failure.call);
  if (failure.code) {
    const ResultName name = NameOf(*failure.code);
    error.Add("code", *failure.code);
    error.Add("name", name.name != nullptr ? Json(name.name) : Json());
    error.Add("meaning", name.meaning);
  }
  if (failure.controllerError) error.Add("controller_error", *failure.controllerError);
  return error;
}

}  // namespace drux::tool
