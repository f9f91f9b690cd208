// Every property that a kind's Explorer views name is one its property store
// gives, one of the file system's own, or a group heading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kinds/all_kinds.h"

namespace mw {
namespace {

// Splits a "prop:" list at its semicolons. The prefix is cut off by length without a look at it,
// so the caller checks for it first.
std::vector<std::string> Names(std::string list) {
  std::vector<std::string> names;
  list.erase(0, std::strlen("prop:"));
  // The <= lets a trailing semicolon yield an empty name: "a;" gives "a" and "", which the caller
  // then reports. Without a further semicolon, find returns npos and min turns that into the
  // list's end.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

template <class Kind>
bool Given(const std::string& name) {
  for (const auto& row : Kind::kStoreRows) {
    if (name == row.key->name) return true;
  }
  for (const char* own : kFileSystemProperties) {
    if (name == own) return true;
  }
  // rfind from position 0 can match only at the start, so this is a prefix test.
  return name.rfind("System.PropGroup.", 0) == 0;
}

TEST(ShellViews, NameOnlyWhatIsThere) {
  const std::string layouts[] = {"alpha", "beta", "gamma", "delta"};
  AllKinds::ForEach([&]<class Kind>() {
    SCOPED_TRACE(Kind::kName);
    // With no lists the loop below would pass without checking anything.
    EXPECT_NE(Kind::kShellViews.lists.size(), 0u);
    for (const ViewList& list : Kind::kShellViews.lists) {
      SCOPED_TRACE(list.name);
      const std::string value = list.value;
      // A layout pattern holds a single layout name instead of a property list, so it is checked
      // against the known layouts and skips the rest.
      if (std::string(list.name).find("LayoutPattern") != std::string::npos) {
        EXPECT_NE(std::find(std::begin(layouts), std::end(layouts), value), std::end(layouts));
        continue;
      }
      // A failed ASSERT returns from the lambda, so the rest of this kind's lists go unchecked.
      ASSERT_EQ(value.rfind("prop:", 0), 0u);
      for (std::string name : Names(value)) {
        // Finds where the leading marks end: "*System.Title" gives 1, and the erase leaves
        // "System.Title". A name that is empty or all marks gives npos.
        const std::size_t marks = name.find_first_not_of("*~");
        ASSERT_NE(marks, std::string::npos) << "an empty name";
        name.erase(0, marks);
        EXPECT_TRUE(Given<Kind>(name)) << name;
        EXPECT_EQ(name.find(' '), std::string::npos) << name;
      }
    }
  });
}

// What each kind's details pane and Details tab must show at least.
TEST(ShellViews, ShowWhatEachKindIsAbout) {
  auto names = [](const ShellViews& views, const char* view) {
    for (const ViewList& list : views.lists) {
      // The added semicolon closes the last name too, so shows can look for one after any name. A
      // view that is not found gives an empty string, in which nothing is shown.
      if (std::string(list.name) == view) return std::string(list.value) + ";";
    }
    return std::string();
  };
  // Matches a whole name only, by what stands around it: ":" before the first, ";" before a later
  // one, "*" before a marked one. A name directly after "~" does not count as shown.
  auto shows = [](const std::string& list, const char* name) {
    return list.find(std::string(":") + name + ";") != std::string::npos ||
           list.find(std::string(";") + name + ";") != std::string::npos ||
           list.find(std::string("*") + name + ";") != std::string::npos;
  };
  for (const char* view : {"PreviewDetails", "FullDetails"}) {
    SCOPED_TRACE(view);
    for (const char* name : {"System.Title", "System.RecordedTV.StationName", "System.RecordedTV.RecordingTime",
                             "System.Media.Duration", "System.RecordedTV.EpisodeName", "System.DRM.IsProtected"}) {
      EXPECT_TRUE(shows(names(RecKind::kShellViews, view), name)) << name;
    }
    for (const ShellViews* views : {&TapKind::kShellViews, &TfpKind::kShellViews}) {
      for (const char* name : {"System.Title", "System.Author", "System.Subject", "System.Comment"}) {
        EXPECT_TRUE(shows(names(*views, view), name)) << views->progId << " " << name;
      }
    }
  }
  // Asked of the full view only; the preview need not show it.
  EXPECT_TRUE(shows(names(TfpKind::kShellViews, "FullDetails"), "System.Document.RevisionNumber"));
}

}  // namespace
}  // namespace mw
