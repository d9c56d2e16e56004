/*
 * Answers the HID class calls from readHidrawNode's description of the handle's node, read afresh
 * on each call, so a device removed since the open fails with ERROR_FILE_NOT_FOUND. Preparsed data
 * is a heap copy of one collection's capabilities, marked live by a magic word and counted for
 * tests; HidD_GetPreparsedData allocates it and HidD_FreePreparsedData clears the mark and deletes
 * it.
 */
#include "platform/hid/hidsdi.h"

#include <atomic>
#include <cstdint>

#include "platform/hid/hid_handle.h"
#include "platform/hid/hid_testing.h"
#include "platform/hid/system_devices.h"

// HidD_FreePreparsedData and HidP_GetCaps accept only objects whose magic still matches.
struct HIDP_PREPARSED_DATA {
  static constexpr uint32_t kMagic = 0x48494450;  // marks live preparsed data
  uint32_t magic = kMagic;
  HIDP_CAPS caps{};
};

namespace {
// Preparsed data allocated and not yet freed, read by testing::livePreparsedData.
std::atomic<size_t> livePreparsed{0};

// Bounds-checks the handle's collection against the fresh description, so callers may index
// collection - 1.
bool collectionOf(HANDLE handle, qs_hid::HidrawNode* node, int* collection) {
  qs_hid::HidFile* file = qs_hid::lookupHandle(handle);
  if (!file) return false;
  if (!qs_hid::readHidrawNode(file->node, node) || file->collection > static_cast<int>(node->collections.size())) {
    SetLastError(ERROR_FILE_NOT_FOUND);  // the device went away
    return false;
  }
  *collection = file->collection;
  return true;
}
}  // namespace

size_t qs_hid::testing::livePreparsedData() { return livePreparsed.load(); }

void HidD_GetHidGuid(GUID* hidGuid) {
  if (hidGuid) *hidGuid = GUID_DEVINTERFACE_HID;
}

BOOLEAN HidD_GetAttributes(HANDLE hidDeviceObject, PHIDD_ATTRIBUTES attributes) {
  qs_hid::HidrawNode node;
  int collection;
  if (!attributes || !collectionOf(hidDeviceObject, &node, &collection)) return FALSE;
  attributes->Size = sizeof(HIDD_ATTRIBUTES);
  attributes->VendorID = node.vendor;
  attributes->ProductID = node.product;
  attributes->VersionNumber = node.version;
  return TRUE;
}

// The caller owns the result and releases it with HidD_FreePreparsedData; capability fields not
// set here stay zero.
BOOLEAN HidD_GetPreparsedData(HANDLE hidDeviceObject, PHIDP_PREPARSED_DATA* preparsedData) {
  qs_hid::HidrawNode node;
  int collection;
  if (!preparsedData || !collectionOf(hidDeviceObject, &node, &collection)) return FALSE;
  const qs_hid::TopLevelCollection& c = node.collections[collection - 1];
  auto* data = new HIDP_PREPARSED_DATA;
  data->caps.Usage = c.usage;
  data->caps.UsagePage = c.usagePage;
  data->caps.InputReportByteLength = c.inputReportByteLength;
  data->caps.OutputReportByteLength = c.outputReportByteLength;
  data->caps.FeatureReportByteLength = c.featureReportByteLength;
  ++livePreparsed;
  *preparsedData = data;
  return TRUE;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) {
  if (!preparsedData || preparsedData->magic != HIDP_PREPARSED_DATA::kMagic) return FALSE;
  preparsedData->magic = 0;
  delete preparsedData;
  --livePreparsed;
  return TRUE;
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities) {
  if (!preparsedData || !capabilities || preparsedData->magic != HIDP_PREPARSED_DATA::kMagic)
    return HIDP_STATUS_INVALID_PREPARSED_DATA;
  *capabilities = preparsedData->caps;
  return HIDP_STATUS_SUCCESS;
}

// Accepts 2 through 512 inclusive, so 1 and 513 both fail; a handle starts at 32.
BOOLEAN HidD_SetNumInputBuffers(HANDLE hidDeviceObject, ULONG numberBuffers) {
  qs_hid::HidFile* file = qs_hid::lookupHandle(hidDeviceObject);
  if (!file) return FALSE;
  if (numberBuffers < 2 || numberBuffers > 512) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  file->inputBuffers = numberBuffers;
  return TRUE;
}
