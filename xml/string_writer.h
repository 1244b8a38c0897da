// A pugixml writer that appends what a document's save gives it to a string.
#pragma once

#include <pugixml.hpp>
#include <string>

namespace xml {

class XmlStringWriter : public pugi::xml_writer {
 public:
  explicit XmlStringWriter(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override {
    out_.append(static_cast<const char*>(data), size);
  }

 private:
  std::string& out_;
};

}  // namespace xml
