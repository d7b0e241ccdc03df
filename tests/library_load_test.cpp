// The shipped ordering library loaded at run time, as a host engine module loads it: loading
// constructs its trace channel, the marker export answers 1, unloading destroys the channel.
// This binary links only the platform, whose channel record sees both events.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MORRepository.h"

namespace {

const char kChannel[] = "MORPLMREOrderingTrace";

// The channel events of the ordering library recorded after the first `skip` events.
std::vector<MORTraceControl::ChannelEvent> OrderingChannelEvents(size_t skip) {
  std::vector<MORTraceControl::ChannelEvent> events;
  const std::vector<MORTraceControl::ChannelEvent> all = MORTraceControl::ChannelEvents();
  for (size_t i = skip; i < all.size(); ++i)
    if (all[i].name == kChannel) events.push_back(all[i]);
  return events;
}

// The ordering library opened with dlopen and closed when the object goes.
class LoadedLibrary {
 public:
  LoadedLibrary() : _pHandle(dlopen(MORPLMRE_ORDERING_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() { Close(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  void* Handle() const { return _pHandle; }
  int Close() {
    if (_pHandle == nullptr) return 0;
    const int result = dlclose(_pHandle);
    _pHandle = nullptr;
    return result;
  }

 private:
  void* _pHandle;
};

TEST(LibraryLoadTest, LoadConstructsTheTraceChannelAndUnloadDestroysIt) {
  const size_t before = MORTraceControl::ChannelEvents().size();
  int live = 0;
  for (const MORTraceControl::ChannelEvent& event : OrderingChannelEvents(0))
    live += event.constructed ? 1 : -1;
  ASSERT_EQ(live, 0) << "the ordering library is already loaded";

  LoadedLibrary library;
  ASSERT_NE(library.Handle(), nullptr) << dlerror();
  std::vector<MORTraceControl::ChannelEvent> events = OrderingChannelEvents(before);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].constructed);
  EXPECT_EQ(events[0].description, "Traces for module ZORIverizedEdudor");
  EXPECT_EQ(events[0].mode, 0);
  EXPECT_EQ(events[0].output, "STDERR");
  EXPECT_EQ(events[0].size, 1024);

  ASSERT_EQ(library.Close(), 0) << dlerror();
  events = OrderingChannelEvents(before);
  ASSERT_EQ(events.size(), 2u) << "unloading the library did not destroy its channel";
  EXPECT_FALSE(events[1].constructed);
}

TEST(LibraryLoadTest, MarkerExportReturnsOne) {
  LoadedLibrary library;
  ASSERT_NE(library.Handle(), nullptr) << dlerror();
  typedef int (*Marker)();
  Marker marker =
      reinterpret_cast<Marker>(dlsym(library.Handle(), "HALVARD_TULMA_INTERNAL_MORPLMREOrdering"));
  ASSERT_NE(marker, nullptr) << dlerror();
  EXPECT_EQ(marker(), 1);
}

}  // namespace
