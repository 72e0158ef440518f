// The tethering vocabulary: raw values both ways, letter case kept, case order, state equality.
#include "tether/TetherModels.h"

#include <gtest/gtest.h>

TEST(TetherModels, RawValuesRoundTripAndMatchExactly) {
    const auto& props = CameraProperties::allCases();
    ASSERT_EQ(props.size(), 13);
    EXPECT_EQ(props.first(), CameraProperty::iso);
    EXPECT_EQ(props.last(), CameraProperty::recordingMedia);
    for (CameraProperty p : props) EXPECT_EQ(CameraProperties::fromRawValue(CameraProperties::rawValue(p)), p);
    EXPECT_EQ(CameraProperties::rawValue(CameraProperty::shutterSpeed), "shutterSpeed");
    EXPECT_FALSE(CameraProperties::fromRawValue("ISO"));
    EXPECT_FALSE(CameraProperties::fromRawValue("shutterspeed"));

    const auto& brands = CameraBrands::allCases();
    ASSERT_EQ(brands.size(), 4);
    EXPECT_EQ(brands.last(), CameraBrand::appleImageCapture);
    for (CameraBrand b : brands) EXPECT_EQ(CameraBrands::fromRawValue(CameraBrands::rawValue(b)), b);
    EXPECT_EQ(CameraBrands::rawValue(CameraBrand::appleImageCapture), "ImageCaptureCore");
    EXPECT_FALSE(CameraBrands::fromRawValue("sony"));
}

TEST(TetherModels, StatesCompareCandidatesInOrder) {
    const CameraPropertyState a{"100", {"100", "200"}, true};
    EXPECT_EQ(a, (CameraPropertyState{"100", {"100", "200"}, true}));
    EXPECT_NE(a, (CameraPropertyState{"100", {"200", "100"}, true}));
    EXPECT_NE(a, (CameraPropertyState{"100", {"100", "200"}, false}));

    SonyCameraAdapter sony("/tmp/out");
    CanonCameraAdapter canon("/tmp/out");
    EXPECT_EQ(sony.brand(), CameraBrand::sony);
    EXPECT_EQ(canon.brand(), CameraBrand::canon);
    EXPECT_EQ(NikonCameraAdapter("/x").downloadFolder(), "/x");
    EXPECT_FALSE(sony.isConnected());
}
