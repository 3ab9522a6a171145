// The send contract on the Qt UI loop, under the offscreen platform.
#include <QCoreApplication>
#include <cstdlib>

#include "platform/qt/QtUiLoop.h"
#include "tests/network/setup/UiLoopSendContract.h"

namespace platform::testing {
namespace {

class QtCoreEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        _application = std::make_unique<QCoreApplication>(_argc, _argv);
    }
    void TearDown() override { _application.reset(); }

private:
    int _argc = 1;
    char _name[32] = "network_setup_qt_uiloop_test";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QCoreApplication> _application;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

INSTANTIATE_TEST_SUITE_P(Qt, UiLoopSendContract, ::testing::Values(LoopFactory([] {
                             return std::unique_ptr<IUiLoop>(std::make_unique<QtUiLoop>());
                         })),
                         [](const ::testing::TestParamInfo<LoopFactory>&) {
                             return std::string("QtUiLoop");
                         });

}  // namespace
}  // namespace platform::testing
