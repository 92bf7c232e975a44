// What an operation that can fail gives back, in every layer: done, missing (the thing is not
// there, which callers often expect), or failed with the reason in words for the sysop. errno
// and its names stay in platform/; above it there are only these.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace dankmire {

class Status {
 public:
  enum class Code { kDone, kMissing, kFailed };

  Status() = default;  // done
  static Status Done() { return Status(); }
  static Status Missing(std::string reason = {}) {
    return Status(Code::kMissing, std::move(reason));
  }
  static Status Failed(std::string reason) { return Status(Code::kFailed, std::move(reason)); }
  // Failed for want of descriptors, the process's or the system's, and not for anything about
  // the thing itself: the sysop's fix is in the limits the program is started with.
  static Status OutOfDescriptors(std::string reason) {
    Status status(Code::kFailed, std::move(reason));
    status.out_of_descriptors_ = true;
    return status;
  }

  bool ok() const { return code_ == Code::kDone; }
  bool missing() const { return code_ == Code::kMissing; }
  bool failed() const { return code_ == Code::kFailed; }
  Code code() const { return code_; }
  bool out_of_descriptors() const { return out_of_descriptors_; }
  // Why it is missing or failed (for a failure, the system's reason, such as "Permission
  // denied"); empty when done.
  const std::string& reason() const { return reason_; }

 private:
  Status(Code code, std::string reason) : code_(code), reason_(std::move(reason)) {}
  Code code_ = Code::kDone;
  std::string reason_;
  bool out_of_descriptors_ = false;
};

// A value when the status is done.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: a value is a done result
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: so is a failure

  bool ok() const { return status_.ok() && value_.has_value(); }
  const Status& status() const { return status_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace dankmire
