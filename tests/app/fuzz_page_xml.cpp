// Texts a page hands to the page file writers, from the fuzzer: parsing and printing them never
// crashes, never holds or prints more than the bounds, and whatever is kept parses again.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/page_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
  pugi::xml_document doc;
  if (!page_xml::load(doc, text)) return 0;
  std::string saved;
  const bool printed = page_xml::printDocument(doc, &saved);
  if (saved.size() > size_t(page_xml::kMaxBytes)) __builtin_trap();
  std::string nodes;
  for (const pugi::xml_node& node : doc.children()) page_xml::printNode(node, &nodes);
  if (nodes.size() > size_t(page_xml::kMaxBytes)) __builtin_trap();
  // What a writer keeps is read again by the page file reader.
  if (printed) {
    pugi::xml_document again;
    if (!page_xml::load(again, QByteArray(saved.data(), int(saved.size())))) __builtin_trap();
  }
  return 0;
}
