#include "common/page_xml.h"

#include <malloc.h>

#include <cstdlib>
#include <exception>

namespace page_xml {

namespace {

// What an XPath query running on this thread may still take. pugixml has one pair of memory functions
// for the whole process, so the bound is kept per thread: only the thread that evaluates a query has
// one, every other use of pugixml allocates as before.
struct QueryBudget {
  qint64 live = 0;
  const std::atomic<bool>* stop = nullptr;
};
thread_local QueryBudget* queryBudget = nullptr;

// malloc and free underneath, as pugixml's own functions: memory taken before these were installed is
// given back correctly. A refused allocation makes pugixml end the query with an out-of-memory error.
void* boundedAllocate(size_t size) {
  QueryBudget* budget = queryBudget;
  if (budget && ((budget->stop && budget->stop->load(std::memory_order_relaxed)) ||
                 budget->live + qint64(size) > kMaxQueryBytes))
    return nullptr;
  void* memory = std::malloc(size);
  if (memory && budget) budget->live += qint64(malloc_usable_size(memory));
  return memory;
}

void boundedDeallocate(void* memory) {
  if (memory && queryBudget) queryBudget->live -= qint64(malloc_usable_size(memory));
  std::free(memory);
}

// Installed before main, while the process has one thread.
const bool boundedMemoryInstalled = [] {
  pugi::set_memory_management_functions(boundedAllocate, boundedDeallocate);
  return true;
}();

// The budget of this thread while a query runs.
class QueryBudgetScope {
 public:
  explicit QueryBudgetScope(const std::atomic<bool>* stop) {
    budget_.stop = stop;
    queryBudget = &budget_;
  }
  ~QueryBudgetScope() { queryBudget = nullptr; }

 private:
  QueryBudget budget_;
};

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

bool selectNodes(const pugi::xml_document& doc, const QString& xpath, const std::atomic<bool>* stop,
                 std::string* out) {
  (void)boundedMemoryInstalled;
  const QByteArray expression = xpath.toUtf8();
  QueryBudgetScope budget(stop);
  try {
    const pugi::xpath_query query(expression.constData());
    pugi::xpath_node_set nodes = query.evaluate_node_set(doc);
    nodes.sort();
    for (const pugi::xpath_node& node : nodes)
      if (node.node() && !printNode(node.node(), out)) return false;
  } catch (const std::exception&) {
    // Does not compile, selects no node set, or ran out of its memory: the caller learns it failed.
    return false;
  }
  return true;
}

}  // namespace page_xml
