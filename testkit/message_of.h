// The message of the exception of class E that `operation` throws; a test failure (and "") when
// it throws nothing. For tests that pin an exception's exact text.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

template <class E>
std::string MessageOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const E& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no exception";
  return "";
}
