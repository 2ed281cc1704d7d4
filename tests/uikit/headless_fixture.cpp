/*
 * Registers the embedded client skin and a zip holding kTestLayout as skin/test.xml under their
 * two resource ids.
 */
#include "headless_fixture.h"

#include "zip_fixture.h"

namespace uikit::testing {

Headless::Headless() {
  toolkit.AddZipResource(kClientSkin, *SkinArchive::Open(EmbeddedSkinZip()));
  toolkit.AddZipResource(kTestSkin, *SkinArchive::Open(MakeZip({{"skin/test.xml", kTestLayout}})));
}

}  // namespace uikit::testing
