#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows keep their size in the user's desktop settings: a folder of this run's own.
    char settings[] = "/tmp/tarvela-test-config-XXXXXX";
    const bool own = mkdtemp(settings) != nullptr;
    if (own) qputenv("XDG_CONFIG_HOME", settings);
    int result;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ec;
    if (own) std::filesystem::remove_all(settings, ec);
    return result;
}
