// What an operation that is expected to fail throws, as text: for tests that pin an
// exception's exact text.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>

#include "base/exceptions.h"

namespace testkit {

// The message of the exception of class E that `operation` throws; "" when it throws nothing.
template <class E>
std::string MessageIfAny(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const E& e) {
    return e.Message();
  }
  return "";
}

// The same, for an operation that must throw: throwing nothing is a test failure (and "").
template <class E>
std::string MessageOf(const std::function<void()>& operation) {
  bool thrown = true;
  std::string message = MessageIfAny<E>([&] {
    operation();
    thrown = false;
  });
  if (!thrown) ADD_FAILURE() << "no exception";
  return message;
}

// "<class name>: <message>" of the base::Exception that `operation` throws, the what() text of
// any other std::exception; "" when it throws nothing.
inline std::string ClassAndMessageIfAny(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const base::Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace testkit
