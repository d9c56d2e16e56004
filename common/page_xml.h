#pragma once
// The XML texts pages hand in (page files, key maps, profiles), parsed and printed within bounds.
// A page's text is already text: an encoding its declaration names never decodes it a second time.
// Documents nested deeper than kMaxDepth or larger than kMaxBytes (as text in or out) are refused, so
// a small hostile text cannot make the program print or hold gigabytes.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <pugixml.hpp>
#include <string>

namespace page_xml {

constexpr int kMaxDepth = 128;
constexpr int kMaxBytes = 16 * 1024 * 1024;
// The working memory one XPath query may take. Some short expressions need memory that grows with the
// square of a document's nodes: past this bound the query fails and the program runs on.
constexpr qint64 kMaxQueryBytes = 64 * 1024 * 1024;

// Parses text into doc; false (and an empty doc) when it is no XML document or passes the bounds.
bool load(pugi::xml_document& doc, const QString& text);
// The same for the UTF-8 bytes of such a text.
bool load(pugi::xml_document& doc, const QByteArray& utf8);

// Appends the document, with its declaration, or one node, indented with tabs, to out; false when
// out would pass kMaxBytes (out then holds no more than kMaxBytes).
bool printDocument(const pugi::xml_document& doc, std::string* out);
bool printNode(const pugi::xml_node& node, std::string* out);

// Appends every node the XPath expression selects in doc, printed as printNode does, in document order,
// to out. False when the expression does not compile or selects no node set, when it needs more than
// kMaxQueryBytes of working memory, when *stop turns true while it runs (stop may be null), or when
// out would pass kMaxBytes.
bool selectNodes(const pugi::xml_document& doc, const QString& xpath, const std::atomic<bool>* stop,
                 std::string* out);

}  // namespace page_xml
