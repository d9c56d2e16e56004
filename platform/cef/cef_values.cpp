/*
 * Implements the value containers carried in process messages: binary blobs, lists and messages,
 * plus a dictionary that always stays empty. A list stores tagged Item records under its own
 * mutex, so several threads may read and write it. Each Set replaces the whole Item, so only the
 * field that matches its type is filled. Nested values are held by reference, and Copy rebuilds
 * them level by level.
 */
#include "platform/cef/cef_values.h"

#include <QMutex>
#include <cstring>

namespace {

class BinaryValueImpl : public CefBinaryValue {
 public:
  // The bytes are copied in, so the caller's buffer may go away afterwards.
  BinaryValueImpl(const void* data, size_t size) : data_(static_cast<const char*>(data), static_cast<const char*>(data) + size) {}
  bool IsValid() override { return true; }
  size_t GetSize() override { return data_.size(); }
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) override {
    // Returns the number of bytes copied: 0 for a null buffer or an offset at or past the end.
    // With 10 bytes, offset 4 and a 100-byte buffer, 6 bytes are copied.
    if (!buffer || data_offset >= data_.size()) return 0;
    const size_t n = std::min(buffer_size, data_.size() - data_offset);
    std::memcpy(buffer, data_.data() + data_offset, n);
    return n;
  }
  CefRefPtr<CefBinaryValue> Copy() override { return new BinaryValueImpl(data_.data(), data_.size()); }

 private:
  std::vector<char> data_;
  IMPLEMENT_REFCOUNTING(BinaryValueImpl);
};

// Holds nothing: its size is 0, and a copy is another empty dictionary.
class DictionaryValueImpl : public CefDictionaryValue {
 public:
  bool IsValid() override { return true; }
  size_t GetSize() override { return 0; }
  CefRefPtr<CefDictionaryValue> Copy(bool) override { return new DictionaryValueImpl; }

 private:
  IMPLEMENT_REFCOUNTING(DictionaryValueImpl);
};

// One list element.
struct Item {
  // type says which single field holds the value; a default Item is a null element.
  CefValueType type = VTYPE_NULL;
  bool b = false;
  int i = 0;
  double d = 0;
  CefString s;
  CefRefPtr<CefBinaryValue> binary;
  CefRefPtr<CefDictionaryValue> dictionary;
  CefRefPtr<CefListValue> list;
};

class ListValueImpl : public CefListValue {
 public:
  bool IsValid() override { return true; }
  bool IsOwned() override { return false; }
  bool IsReadOnly() override { return false; }
  CefRefPtr<CefListValue> Copy() override {
    // Lists hold lists by reference here, so a list can reach itself: copies stop at a sane depth.
    static thread_local int depth = 0;
    CefRefPtr<ListValueImpl> copy = new ListValueImpl;
    // At depth 64 an empty list is returned for that level, which ends copies through a cycle such
    // as A holding B holding A.
    if (depth >= 64) return copy.get();
    ++depth;
    // Decrements depth on every return after the increment, so the counter stays balanced for
    // later copies on this thread.
    struct Leave {
      ~Leave() { --depth; }
    } leave;
    std::vector<Item> items;
    {
      QMutexLocker lock(&mutex_);
      // The copy starts from a snapshot taken under the lock, so later changes to this list do not
      // reach it.
      items = items_;
    }
    // Nested lists are copied without this list's lock held (a list may reach itself).
    for (const Item& item : items) {
      Item c = item;
      // Nested values are copied too, so the copy shares no container with the original.
      if (c.list) c.list = c.list->Copy();
      if (c.binary) c.binary = c.binary->Copy();
      if (c.dictionary) c.dictionary = c.dictionary->Copy(false);
      copy->items_.push_back(c);
    }
    return copy.get();
  }
  bool SetSize(size_t size) override {
    QMutexLocker lock(&mutex_);
    items_.resize(size);
    return true;
  }
  size_t GetSize() override {
    QMutexLocker lock(&mutex_);
    return items_.size();
  }
  bool Clear() override {
    QMutexLocker lock(&mutex_);
    items_.clear();
    return true;
  }
  bool Remove(int index) override {
    QMutexLocker lock(&mutex_);
    if (index < 0 || size_t(index) >= items_.size()) return false;
    items_.erase(items_.begin() + index);
    return true;
  }
  CefValueType GetType(int index) override {
    QMutexLocker lock(&mutex_);
    const Item* item = at(index);
    return item ? item->type : VTYPE_INVALID;
  }
  bool GetBool(int index) override {
    QMutexLocker lock(&mutex_);
    const Item* item = at(index);
    // Getters return false, 0 or empty for an index out of range or a type mismatch; for example,
    // a string element read with GetBool gives false.
    return item && item->type == VTYPE_BOOL ? item->b : false;
  }
  int GetInt(int index) override {
    QMutexLocker lock(&mutex_);
    const Item* item = at(index);
    return item && item->type == VTYPE_INT ? item->i : 0;
  }
  double GetDouble(int index) override {
    QMutexLocker lock(&mutex_);
    const Item* item = at(index);
    if (!item) return 0;
    if (item->type == VTYPE_DOUBLE) return item->d;
    // An int element widens to a double: 3 reads as 3.0.
    if (item->type == VTYPE_INT) return item->i;
    return 0;
  }
  CefString GetString(int index) override {
    QMutexLocker lock(&mutex_);
    const Item* item = at(index);
    return item && item->type == VTYPE_STRING ? item->s : CefString();
  }
  CefRefPtr<CefBinaryValue> GetBinary(int index) override {
    QMutexLocker lock(&mutex_);
    const Item* item = at(index);
    // No type check is needed: set replaces the whole Item, so binary is null unless the element
    // is a binary.
    return item ? item->binary : nullptr;
  }
  CefRefPtr<CefDictionaryValue> GetDictionary(int index) override {
    QMutexLocker lock(&mutex_);
    const Item* item = at(index);
    return item ? item->dictionary : nullptr;
  }
  CefRefPtr<CefListValue> GetList(int index) override {
    QMutexLocker lock(&mutex_);
    const Item* item = at(index);
    return item ? item->list : nullptr;
  }
  bool SetNull(int index) override { return set(index, Item()); }
  bool SetBool(int index, bool value) override {
    Item item;
    item.type = VTYPE_BOOL;
    item.b = value;
    return set(index, item);
  }
  bool SetInt(int index, int value) override {
    Item item;
    item.type = VTYPE_INT;
    item.i = value;
    return set(index, item);
  }
  bool SetDouble(int index, double value) override {
    Item item;
    item.type = VTYPE_DOUBLE;
    item.d = value;
    return set(index, item);
  }
  bool SetString(int index, const CefString& value) override {
    Item item;
    item.type = VTYPE_STRING;
    item.s = value;
    return set(index, item);
  }
  bool SetBinary(int index, CefRefPtr<CefBinaryValue> value) override {
    if (!value) return false;
    Item item;
    item.type = VTYPE_BINARY;
    item.binary = value;
    return set(index, item);
  }
  bool SetDictionary(int index, CefRefPtr<CefDictionaryValue> value) override {
    if (!value) return false;
    Item item;
    item.type = VTYPE_DICTIONARY;
    item.dictionary = value;
    return set(index, item);
  }
  bool SetList(int index, CefRefPtr<CefListValue> value) override {
    // Only putting a list directly into itself is refused; a cycle through another list reaches
    // Copy's depth limit instead.
    if (!value || value.get() == this) return false;
    Item item;
    item.type = VTYPE_LIST;
    item.list = value;
    return set(index, item);
  }

 private:
  // Callers must hold mutex_, and the pointer is valid only while they hold it.
  const Item* at(int index) const {
    if (index < 0 || size_t(index) >= items_.size()) return nullptr;
    return &items_[size_t(index)];
  }
  bool set(int index, const Item& item) {
    if (index < 0) return false;
    QMutexLocker lock(&mutex_);
    // Writing past the end grows the list: SetInt(5, x) on a 2-element list makes it 6 long, with
    // indexes 2 to 4 null.
    if (size_t(index) >= items_.size()) items_.resize(size_t(index) + 1);
    items_[size_t(index)] = item;
    return true;
  }

  QMutex mutex_;
  std::vector<Item> items_;
  IMPLEMENT_REFCOUNTING(ListValueImpl);
};

class ProcessMessageImpl : public CefProcessMessage {
 public:
  explicit ProcessMessageImpl(const CefString& name, CefRefPtr<CefListValue> args = nullptr)
      : name_(name), args_(args ? args : CefListValue::Create()) {}
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  // The copy gets a deep copy of the arguments, while GetArgumentList hands out the message's own
  // list to be filled in place.
  CefRefPtr<CefProcessMessage> Copy() override { return new ProcessMessageImpl(name_, args_->Copy()); }
  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return args_; }

 private:
  CefString name_;
  CefRefPtr<CefListValue> args_;
  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t data_size) {
  // Null data is allowed only with size 0, which gives an empty binary.
  if (!data && data_size) return nullptr;
  return new BinaryValueImpl(data, data_size);
}
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new DictionaryValueImpl; }
CefRefPtr<CefListValue> CefListValue::Create() { return new ListValueImpl; }
CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) { return new ProcessMessageImpl(name); }
