#pragma once

#include <windows.h>
#include <objidl.h>
#include <propidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "handler/com_ptr.h"
#include "handler/tests/task_memory_spy.h"
#include "rec/tests/rec_fixture.h"

namespace mw::test {

// Loads Marrowick.dll afresh for each test and unloads it afterwards, once
// DllCanUnloadNow says nothing of it is left.
class DllTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) const;
  HRESULT CanUnloadNow() const;
  FARPROC Export(const char* name) const;

  // A new instance of `clsid` from its class object, asked for `iid`.
  template <class T>
  ComPtr<T> CreateAs(REFCLSID clsid, REFIID iid) const {
    return ComPtr<T>::Adopt(static_cast<T*>(CreateObject(clsid, iid)));
  }

  // A new set object of `clsid`, asked for IPersistFile.
  ComPtr<IPersistFile> Create(REFCLSID clsid) const { return CreateAs<IPersistFile>(clsid, IID_IPersistFile); }

  HMODULE module_ = nullptr;

 private:
  void* CreateObject(REFCLSID clsid, REFIID iid) const;

 protected:
  // Every string handed out must have been freed when the test ends.
  TaskMemorySpy taskMemory;
};

// The class ids of every kind's property-set class and property-store
// class, from the list of kinds, as pointers to ids that live for the
// whole run.
std::vector<const CLSID*> PropertySetClasses();
std::vector<const CLSID*> PropertyStoreClasses();
// The classes of the kind that reads files with `extension`, or null.
const CLSID* PropertySetClassFor(const std::string& extension);
const CLSID* PropertyStoreClassFor(const std::string& extension);

// Shorthands for reading through the COM interfaces; every value is freed.
ComPtr<IPropertyStorage> OpenSet(IUnknown* setObject, REFFMTID fmtid);
std::wstring ReadText(IPropertyStorage* storage, PROPID pid);
ULONGLONG ReadNumber(IPropertyStorage* storage, PROPID pid);
std::vector<FMTID> PropertySets(IUnknown* setObject);
HRESULT Load(IPersistFile* file, const std::filesystem::path& path);

// Every value of every set that `file` lists after loading `path`, read as
// a client walks them; -1 when a step fails.
long CountAllValues(IPersistFile* file, const std::filesystem::path& path);

// Files of each kind: a recording of `size` bytes (its stream 0x47), an
// application with `title`, a firmware patch with `title` and `version`.
std::vector<std::uint8_t> Recording(const RecBuilder& builder, std::size_t size);
std::vector<std::uint8_t> Application(const char* title);
std::vector<std::uint8_t> Patch(const char* title, std::uint8_t version);

template <class T>
ComPtr<T> Query(IUnknown* object, REFIID iid) {
  void* face = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, &face), S_OK);
  return ComPtr<T>::Adopt(static_cast<T*>(face));
}

}  // namespace mw::test
