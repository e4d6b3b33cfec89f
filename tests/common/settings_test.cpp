// Installation settings: defaults, the file's place and its owner-only permissions.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "common/settings.h"

namespace kavrel {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    }
    static mode_t mode_of(const QString& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0) << path.toStdString();
        return st.st_mode & 0777;
    }
    QTemporaryDir dir_;
};

TEST_F(SettingsTest, DefaultsWithoutAFileAndNothingWritten) {
    EXPECT_EQ(settings::value(settings::kDiscoveryUser), "admin");
    EXPECT_EQ(settings::value(settings::kDiscoveryPassword), "908172");
    EXPECT_EQ(settings::value(settings::kDiscoverySubnet), "");
    EXPECT_EQ(settings::value(settings::kUpdateCaFile), "");
    EXPECT_FALSE(QFile::exists(settings::file_path()));
}

TEST_F(SettingsTest, FileUnderKavrelAndOwnerOnly) {
    EXPECT_EQ(settings::file_path(), dir_.path() + "/Kavrel/Kavrel-PTZ.conf");
    settings::set_value(settings::kDiscoveryPassword, "s3cret");
    EXPECT_EQ(settings::value(settings::kDiscoveryPassword), "s3cret");
    EXPECT_EQ(mode_of(settings::file_path()), 0600u);
    EXPECT_EQ(mode_of(dir_.path() + "/Kavrel"), 0700u);
}

TEST_F(SettingsTest, MissingDefaultsWrittenWithoutTouchingSetValues) {
    settings::set_value(settings::kDiscoverySubnet, "127.0.0.");
    settings::write_missing_defaults();
    QSettings file(settings::file_path(), QSettings::NativeFormat);
    EXPECT_EQ(file.value("discovery/subnet").toString(), "127.0.0.");
    EXPECT_EQ(file.value("discovery/user").toString(), "admin");
    EXPECT_EQ(file.value("discovery/password").toString(), "908172");
    EXPECT_TRUE(file.contains("update/url"));
    EXPECT_EQ(mode_of(settings::file_path()), 0600u);
}

}  // namespace
}  // namespace kavrel
