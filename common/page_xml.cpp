#include "common/page_xml.h"

namespace page_xml {

namespace {

// The deepest node nesting under root, walked without recursion; stops once past limit.
int depthBeyond(const pugi::xml_node& root, int limit) {
  int depth = 1;
  int deepest = 0;
  pugi::xml_node node = root.first_child();
  while (node) {
    if (depth > deepest) deepest = depth;
    if (deepest > limit) return deepest;
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (!node.next_sibling()) {
      node = node.parent();
      --depth;
      if (!node || node == root) return deepest;
    }
    node = node.next_sibling();
  }
  return deepest;
}

struct BoundedWriter : pugi::xml_writer {
  explicit BoundedWriter(std::string* out) : out(out) {}
  void write(const void* data, size_t size) override {
    if (overflow) return;
    if (out->size() + size > size_t(kMaxBytes)) {
      overflow = true;
      return;
    }
    out->append(static_cast<const char*>(data), size);
  }
  std::string* out;
  bool overflow = false;
};

}  // namespace

bool load(pugi::xml_document& doc, const QByteArray& utf8) {
  doc.reset();
  if (utf8.size() > kMaxBytes) return false;
  // encoding_utf8: the bytes are the page's own text in UTF-8, whatever the declaration claims.
  if (!doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8) ||
      depthBeyond(doc, kMaxDepth) > kMaxDepth) {
    doc.reset();
    return false;
  }
  return true;
}

bool load(pugi::xml_document& doc, const QString& text) {
  // Counted before the conversion: a text far past the bound is not copied first.
  if (text.size() > kMaxBytes) {
    doc.reset();
    return false;
  }
  return load(doc, text.toUtf8());
}

bool printDocument(const pugi::xml_document& doc, std::string* out) {
  BoundedWriter writer(out);
  doc.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
  return !writer.overflow;
}

bool printNode(const pugi::xml_node& node, std::string* out) {
  BoundedWriter writer(out);
  node.print(writer, "\t", pugi::format_default, pugi::encoding_utf8, 0);
  return !writer.overflow;
}

}  // namespace page_xml
