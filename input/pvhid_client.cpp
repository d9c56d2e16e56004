#include "input/pvhid_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/hid/device_file.h"
#include "platform/hid/setupapi.h"

namespace {

void closeHandle(HANDLE& handle) {
  if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// Writes the report as it stands in the buffer; the caller holds the client's lock. Success means the
// kernel has the inner report: the kernel queues only a few writes for the driver host and drops the
// rest while the write itself succeeds, so every write waits until its inner report comes back as the
// device's input (every input report reaches every open node of the device). A device that let one
// report time out is not waited for again until input from it shows that it answers.
int writeReport(pvhid_client* vmc) {
  DWORD written = 0;
  if (qs_hid::DiscardInput(vmc->control)) vmc->unanswered = false;
  if (!WriteFile(vmc->control, &vmc->report, sizeof(vmc->report), &written, nullptr)) {
    std::printf("failed WriteFile %d\n", static_cast<int>(GetLastError()));
    return 0;
  }
  if (vmc->unanswered) return 0;
  const DWORD length = std::min<DWORD>(vmc->report.innerLength, sizeof(vmc->report.inner));
  if (!qs_hid::AwaitInputReport(vmc->control, vmc->report.inner, length, vmc->takenWaitMs)) {
    std::printf("failed: the virtual device did not pass the report on\n");
    vmc->unanswered = true;
    return 0;
  }
  return 1;
}

}  // namespace

pvhid_client* vmclient_create() { return new pvhid_client; }

void vmclient_destroy(pvhid_client* vmc) { delete vmc; }

int vmclient_connect(pvhid_client* vmc) {
  if (!vmc) return 0;
  vmc->control = vmclient_find_device(vhid::kControlUsage);
  if (!vmc->control) return 0;
  vmc->message = vmclient_find_device(vhid::kMessageUsage);
  if (!vmc->message) {
    closeHandle(vmc->control);
    return 0;
  }
  if (!HidD_SetNumInputBuffers(vmc->message, 10)) {
    std::printf("failed HidD_SetNumInputBuffers %d\n", static_cast<int>(GetLastError()));
    vmclient_disconnect(vmc);
    return 0;
  }
  return 1;
}

void vmclient_disconnect(pvhid_client* vmc) {
  if (!vmc) return;
  closeHandle(vmc->control);
  closeHandle(vmc->message);
}

HANDLE vmclient_find_device(USAGE usage) {
  GUID hidGuid;
  HidD_GetHidGuid(&hidGuid);
  HDEVINFO set = SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) {
    std::printf("SetupDiGetClassDevs failed: %x\n", static_cast<unsigned>(GetLastError()));
    return nullptr;
  }
  std::printf("\n....looking for our HID device (with UP=0x%x and Usage=0x%x)\n", vhid::kVendorUsagePage, usage);

  HANDLE found = nullptr;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  for (DWORD index = 0; !found && SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &data); ++index) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    auto* detail = size ? static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(std::malloc(size)) : nullptr;
    if (!detail) {
      std::printf("Error: OpenDeviceInterface: malloc failed\n");
      continue;
    }
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr)) {
      std::printf("Error: SetupDiGetInterfaceDeviceDetail failed\n");
      std::free(detail);
      continue;
    }
    HANDLE handle = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    std::free(detail);
    if (handle == INVALID_HANDLE_VALUE) {
      std::printf("Error: CreateFile failed: %d\n", static_cast<int>(GetLastError()));
      continue;
    }
    if (vmclient_is_our_device(handle, usage)) {
      found = handle;
    } else {
      CloseHandle(handle);
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  if (!found) std::printf("Failure: Could not find our HID device \n");
  return found;
}

BOOLEAN vmclient_is_our_device(HANDLE handle, USAGE usage) {
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  BOOLEAN ours = FALSE;
  if (!HidD_GetPreparsedData(handle, &preparsed)) {
    std::printf("Error: HidD_GetPreparsedData failed \n");
    return FALSE;
  }
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  if (!HidD_GetAttributes(handle, &attributes)) {
    std::printf("Error: HidD_GetAttributes failed \n");
  } else if (attributes.VendorID == vhid::kVendorId && attributes.ProductID == vhid::kProductId) {
    HIDP_CAPS caps{};
    if (HidP_GetCaps(preparsed, &caps) != HIDP_STATUS_SUCCESS) {
      std::printf("Error: HidP_GetCaps failed \n");
    } else if (caps.UsagePage == vhid::kVendorUsagePage && caps.Usage == usage) {
      std::printf("Success: Found my device.. \n");
      ours = TRUE;
    }
  }
  HidD_FreePreparsedData(preparsed);
  return ours;
}

int vmclient_send_relative_mouse(pvhid_client* vmc, BYTE buttons, signed char x, signed char y, signed char wheel) {
  if (!vmc) return 0;
  std::lock_guard<std::mutex> guard(vmc->lock);
  // The bytes after the inner report keep what earlier reports left there; they mean nothing.
  vmc->report.reportId = vhid::kControlReportId;
  vmc->report.innerLength = vhid::kRelativeMouseReportSize;
  vmc->report.inner[0] = vhid::kRelativeMouseReportId;
  vmc->report.inner[1] = buttons;
  vmc->report.inner[2] = static_cast<BYTE>(x);
  vmc->report.inner[3] = static_cast<BYTE>(y);
  vmc->report.inner[4] = static_cast<BYTE>(wheel);
  return writeReport(vmc);
}

int vmclient_send_keyboard(pvhid_client* vmc, BYTE modifiers, const BYTE keyCodes[vhid::kKeyboardKeys]) {
  if (!vmc) return 0;
  std::lock_guard<std::mutex> guard(vmc->lock);
  vmc->report.reportId = vhid::kControlReportId;
  vmc->report.innerLength = vhid::kKeyboardReportSize;
  vmc->report.inner[0] = vhid::kKeyboardReportId;
  vmc->report.inner[1] = modifiers;
  vmc->report.inner[2] = 0;
  for (size_t i = 0; i < vhid::kKeyboardKeys; ++i) vmc->report.inner[3 + i] = keyCodes ? keyCodes[i] : 0;
  return writeReport(vmc);
}
