// The tethering vocabulary: state equality and the makers' adapters.
#include "tether/TetherModels.h"

#include <gtest/gtest.h>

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
