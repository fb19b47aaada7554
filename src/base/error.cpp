/*
 * Error values share one immutable Impl holding the message and the wrapped cause's Impl, so
 * copies are cheap, identity is pointer equality and Is() follows the cause links one by one.
 */
#include "base/error.h"

namespace qz {

const std::string& Error::Message() const {
  // A none error still has to return a reference, so it points at this static empty string.
  static const std::string empty;
  return impl_ ? impl_->message : empty;
}

Error Error::Cause() const { return impl_ ? Error(impl_->cause) : Error(); }

Error NewError(std::string message) {
  return Error(std::make_shared<const Error::Impl>(Error::Impl{std::move(message), nullptr}));
}

Error WrapMessage(const Error& cause, std::string message) {
  if (!cause) return Error();
  return Error(std::make_shared<const Error::Impl>(Error::Impl{std::move(message), cause.impl_}));
}

Error Wrap(const Error& cause, std::string_view prefix) {
  if (!cause) return Error();
  std::string message;
  message.reserve(prefix.size() + 2 + cause.Message().size());
  message.append(prefix).append(": ").append(cause.Message());
  return WrapMessage(cause, std::move(message));
}

bool Is(const Error& err, const Error& target) {
  // With a none target, Is() reports whether err is none as well.
  if (!target) return !err;
  for (Error e = err; e; e = e.Cause()) {
    if (e == target) return true;
  }
  return false;
}

}  // namespace qz
