// The libgphoto2 side through its folder ("disk:") port and folder driver: listing below the
// root, a download that lands byte for byte, never over an existing file, and a device without
// events or shutter.
#include "tether/CameraBackend.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST(GPhotoBackend, FolderPortListsAndDownloadsWithoutReplacing) {
    QTemporaryDir card, out;
    const QByteArray bytes = QByteArray("\xFF\xD8\xFF\xE0 not really a jpeg").repeated(100);
    EXPECT_TRUE(Fixtures::writeText(card.filePath("DCIM/100TEST/IMG_0001.JPG"), bytes));
    EXPECT_TRUE(Fixtures::writeText(card.filePath("DCIM/101TEST/IMG_0002.JPG"), "second"));

    auto backend = makeGPhotoBackend();
    QString error;
    auto session = backend->open({"Directory Browse", "disk:" + card.path(), {}}, &error);
    ASSERT_TRUE(session) << error.toStdString();

    const QList<CameraFileRef> files = session->listFiles();
    QStringList paths;
    for (const CameraFileRef& f : files) paths << f.path();
    EXPECT_TRUE(paths.contains("/DCIM/100TEST/IMG_0001.JPG")) << paths.join(", ").toStdString();
    EXPECT_TRUE(paths.contains("/DCIM/101TEST/IMG_0002.JPG"));
    const auto folder = session->listFolder("/DCIM/100TEST");
    ASSERT_EQ(folder.size(), 1);
    EXPECT_EQ(folder.first().size, bytes.size());

    const QString dest = out.filePath(".part");
    ASSERT_TRUE(session->download(folder.first(), dest, &error)) << error.toStdString();
    EXPECT_EQ(Fixtures::readBytes(dest), bytes);

    // The destination must be new: an existing file stays as it is.
    EXPECT_TRUE(Fixtures::writeText(out.filePath("taken"), "keep me"));
    EXPECT_FALSE(session->download(folder.first(), out.filePath("taken"), &error));
    EXPECT_EQ(Fixtures::readBytes(out.filePath("taken")), "keep me");
    // A file that is not there fails and leaves nothing behind.
    EXPECT_FALSE(session->download({"/DCIM/100TEST", "NOPE.JPG", -1}, out.filePath("nope"), &error));
    EXPECT_FALSE(QFile::exists(out.filePath("nope")));

    const CameraCapabilities caps = session->capabilities();
    EXPECT_FALSE(caps.canTakePicture);
    EXPECT_FALSE(caps.acceptsPTPCommands);
    EXPECT_FALSE(session->batteryLevel());
    EXPECT_EQ(session->waitForEvent(50).type, CameraEvent::Type::unsupported);
    EXPECT_FALSE(session->triggerCapture(&error));

    // An unknown driver or port is an error, not a session.
    EXPECT_FALSE(backend->open({"No Such Camera 9000", "usb:", {}}, &error));
}

TEST(GPhotoBackend, SeesTheDesktopsCameraMount) {
    QTemporaryDir proc;
    EXPECT_TRUE(Fixtures::writeText(proc.filePath("17/comm"), "bash\n"));
    EXPECT_TRUE(Fixtures::writeText(proc.filePath("self/comm"), "gvfsd-gphoto2\n"));  // not a process number
    EXPECT_FALSE(gvfsHoldsCameras(proc.path()));
    EXPECT_TRUE(Fixtures::writeText(proc.filePath("4242/comm"), "gvfsd-gphoto2\n"));
    EXPECT_TRUE(gvfsHoldsCameras(proc.path()));
}
