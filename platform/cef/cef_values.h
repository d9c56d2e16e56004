/*
 * Declares the reference-counted value interfaces that process messages carry. A message has a
 * name and one argument list, and the list holds indexed values: simple kinds, or nested binary,
 * dictionary and list values. Each interface is made by its static Create and is held through
 * CefRefPtr.
 */
#pragma once
// Value lists carried by process messages. Dictionaries and binary values exist only as "other"
// kinds: they can be stored and are reported by type, with no content of their own.

#include <memory>
#include <vector>

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_string.h"
#include "platform/cef/cef_types.h"

class CefListValue;

class CefBinaryValue : public virtual CefBase {
 public:
  static CefRefPtr<CefBinaryValue> Create(const void* data, size_t data_size);
  virtual bool IsValid() = 0;
  virtual size_t GetSize() = 0;
  virtual size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) = 0;
  virtual CefRefPtr<CefBinaryValue> Copy() = 0;
};

class CefDictionaryValue : public virtual CefBase {
 public:
  static CefRefPtr<CefDictionaryValue> Create();
  virtual bool IsValid() = 0;
  virtual size_t GetSize() = 0;
  // Unlike the other Copy methods, this one takes a flag about empty children.
  virtual CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) = 0;
};

class CefListValue : public virtual CefBase {
 public:
  static CefRefPtr<CefListValue> Create();

  virtual bool IsValid() = 0;
  virtual bool IsOwned() = 0;
  virtual bool IsReadOnly() = 0;
  virtual CefRefPtr<CefListValue> Copy() = 0;
  virtual bool SetSize(size_t size) = 0;
  virtual size_t GetSize() = 0;
  virtual bool Clear() = 0;
  virtual bool Remove(int index) = 0;
  // Indexes are int while GetSize and SetSize use size_t, so a loop over a list converts between
  // the two.
  virtual CefValueType GetType(int index) = 0;
  virtual bool GetBool(int index) = 0;
  virtual int GetInt(int index) = 0;
  virtual double GetDouble(int index) = 0;
  virtual CefString GetString(int index) = 0;
  virtual CefRefPtr<CefBinaryValue> GetBinary(int index) = 0;
  virtual CefRefPtr<CefDictionaryValue> GetDictionary(int index) = 0;
  virtual CefRefPtr<CefListValue> GetList(int index) = 0;
  virtual bool SetNull(int index) = 0;
  virtual bool SetBool(int index, bool value) = 0;
  virtual bool SetInt(int index, int value) = 0;
  virtual bool SetDouble(int index, double value) = 0;
  virtual bool SetString(int index, const CefString& value) = 0;
  virtual bool SetBinary(int index, CefRefPtr<CefBinaryValue> value) = 0;
  virtual bool SetDictionary(int index, CefRefPtr<CefDictionaryValue> value) = 0;
  virtual bool SetList(int index, CefRefPtr<CefListValue> value) = 0;
};

class CefProcessMessage : public virtual CefBase {
 public:
  // A message is made from its name alone. GetArgumentList is its only argument access shown, so
  // arguments are read and set through that list's getters and setters.
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  virtual bool IsValid() = 0;
  virtual bool IsReadOnly() = 0;
  virtual CefRefPtr<CefProcessMessage> Copy() = 0;
  virtual CefString GetName() = 0;
  virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};
