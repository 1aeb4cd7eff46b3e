/*
 * Loads the module with RTLD_LOCAL, calls its one exported text entry point, and expects the
 * result the service client read inside it.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(ServiceModule, ClientWorksInsideAModuleThatExportsOnlyItsEntryPoints)
{
    void* module = ::dlopen(TREVOLAN_SERVICE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<const char* (*)()>(::dlsym(module, "NP_GetMIMEDescription"));
    ASSERT_NE(entry, nullptr) << ::dlerror();
    EXPECT_EQ(std::string(entry()), "READ IN THE MODULE");
    ::dlclose(module);
}

} // namespace
