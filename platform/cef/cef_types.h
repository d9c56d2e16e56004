/*
 * Declares the plain records and enumerations passed across the engine interface: thread and
 * process ids, value and error codes, bit flags for drags, menus and events, key events, engine
 * and browser settings, and window creation records. Flag enumerations are bit masks combined with
 * | and held in plain integer aliases such as EventFlags. String fields are cef_string_t and are
 * written through an attached CefString. CefWindowInfo's style bits decide whether a browser
 * window is a child or a pop-up.
 */
#pragma once
// Plain types, enumerations and records of the engine's interface.

#include <cstdint>

#include "platform/cef/cef_string.h"

using int64 = int64_t;
using uint32 = uint32_t;
using cef_color_t = uint32_t;
// A native window: the X11 window id of a Qt widget (QWidget::winId), carried as a pointer.
using cef_window_handle_t = struct HWND__*;
using CefWindowHandle = cef_window_handle_t;
using CefCursorHandle = void*;
using CefEventHandle = void*;

// CefCurrentlyOn and CefPostTask tell only TID_IO apart; every other id, TID_RENDERER included,
// means the UI thread.
enum cef_thread_id_t {
  TID_UI,
  TID_DB,
  TID_FILE,
  TID_FILE_USER_BLOCKING,
  TID_PROCESS_LAUNCHER,
  TID_CACHE,
  TID_IO,
  TID_RENDERER,
};
using CefThreadId = cef_thread_id_t;

enum cef_process_id_t {
  PID_BROWSER,
  PID_RENDERER,
};
using CefProcessId = cef_process_id_t;

// A list element starts as VTYPE_NULL; VTYPE_INVALID is what CefListValue::GetType gives for an
// index outside the list.
enum cef_value_type_t {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
  VTYPE_BINARY,
  VTYPE_DICTIONARY,
  VTYPE_LIST,
};
using CefValueType = cef_value_type_t;

// Errors are negative codes, and ERR_NONE (0) means no error.
enum cef_errorcode_t {
  ERR_NONE = 0,
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_INVALID_ARGUMENT = -4,
  ERR_FILE_NOT_FOUND = -6,
  ERR_TIMED_OUT = -7,
  ERR_ACCESS_DENIED = -10,
  ERR_CONNECTION_REFUSED = -102,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_INTERNET_DISCONNECTED = -106,
  ERR_INVALID_URL = -300,
  ERR_DISALLOWED_URL_SCHEME = -301,
  ERR_UNKNOWN_URL_SCHEME = -302,
};
using ErrorCode = cef_errorcode_t;

enum cef_termination_status_t {
  TS_ABNORMAL_TERMINATION,
  TS_PROCESS_WAS_KILLED,
  TS_PROCESS_CRASHED,
};
using TerminationStatus = cef_termination_status_t;

// These bits combine into a DragOperationsMask; DRAG_OPERATION_EVERY sets all 32 bits and is held
// by the unsigned mask type.
enum cef_drag_operations_mask_t {
  DRAG_OPERATION_NONE = 0,
  DRAG_OPERATION_COPY = 1,
  DRAG_OPERATION_LINK = 2,
  DRAG_OPERATION_GENERIC = 4,
  DRAG_OPERATION_PRIVATE = 8,
  DRAG_OPERATION_MOVE = 16,
  DRAG_OPERATION_DELETE = 32,
  DRAG_OPERATION_EVERY = 0xFFFFFFFF,
};
using DragOperationsMask = uint32_t;

// These bits combine into the int TypeFlags; for example, a link inside a selection gives
// CM_TYPEFLAG_LINK | CM_TYPEFLAG_SELECTION = 4 | 16 = 20.
enum cef_context_menu_type_flags_t {
  CM_TYPEFLAG_NONE = 0,
  CM_TYPEFLAG_PAGE = 1 << 0,
  CM_TYPEFLAG_FRAME = 1 << 1,
  CM_TYPEFLAG_LINK = 1 << 2,
  CM_TYPEFLAG_MEDIA = 1 << 3,
  CM_TYPEFLAG_SELECTION = 1 << 4,
  CM_TYPEFLAG_EDITABLE = 1 << 5,
};
using TypeFlags = int;

enum cef_context_menu_media_type_t {
  CM_MEDIATYPE_NONE,
  CM_MEDIATYPE_IMAGE,
  CM_MEDIATYPE_VIDEO,
  CM_MEDIATYPE_AUDIO,
  CM_MEDIATYPE_FILE,
  CM_MEDIATYPE_PLUGIN,
};

enum cef_menu_item_type_t {
  MENUITEMTYPE_NONE,
  MENUITEMTYPE_COMMAND,
  MENUITEMTYPE_CHECK,
  MENUITEMTYPE_RADIO,
  MENUITEMTYPE_SEPARATOR,
  MENUITEMTYPE_SUBMENU,
};
using MenuItemType = cef_menu_item_type_t;

// Command ids of the engine's own context menu items.
enum cef_menu_id_t {
  MENU_ID_BACK = 100,
  MENU_ID_FORWARD = 101,
  MENU_ID_RELOAD = 102,
  MENU_ID_RELOAD_NOCACHE = 103,
  MENU_ID_STOPLOAD = 104,
  MENU_ID_UNDO = 110,
  MENU_ID_REDO = 111,
  MENU_ID_CUT = 112,
  MENU_ID_COPY = 113,
  MENU_ID_PASTE = 114,
  MENU_ID_DELETE = 115,
  MENU_ID_SELECT_ALL = 116,
  MENU_ID_FIND = 130,
  MENU_ID_PRINT = 131,
  MENU_ID_VIEW_SOURCE = 132,
  // The ids from MENU_ID_USER_FIRST to MENU_ID_USER_LAST lie above every engine item id listed
  // here, the highest of which is 132.
  MENU_ID_USER_FIRST = 26500,
  MENU_ID_USER_LAST = 28500,
};

// These bits combine into EventFlags; for example, Shift with Control gives 2 | 4 = 6.
enum cef_event_flags_t {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
  EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
  EVENTFLAG_COMMAND_DOWN = 1 << 7,
  EVENTFLAG_NUM_LOCK_ON = 1 << 8,
  EVENTFLAG_IS_KEY_PAD = 1 << 9,
  EVENTFLAG_IS_LEFT = 1 << 10,
  EVENTFLAG_IS_RIGHT = 1 << 11,
};
using EventFlags = uint32_t;

enum cef_key_event_type_t {
  KEYEVENT_RAWKEYDOWN = 0,
  KEYEVENT_KEYDOWN,
  KEYEVENT_KEYUP,
  KEYEVENT_CHAR,
};

// modifiers holds EventFlags bits, character and unmodified_character are single UTF-16 code
// units, and the int fields used as flags take 0 or nonzero.
struct cef_key_event_t {
  cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
  uint32 modifiers = 0;
  // The Windows virtual-key code of the key.
  int windows_key_code = 0;
  int native_key_code = 0;
  int is_system_key = 0;
  char16_t character = 0;
  char16_t unmodified_character = 0;
  int focus_on_editable_field = 0;
};
using CefKeyEvent = cef_key_event_t;

// These bits may be combined; V8_PROPERTY_ATTRIBUTE_NONE (0) passes no attribute to SetValue.
enum cef_v8_propertyattribute_t {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};
using PropertyAttribute = cef_v8_propertyattribute_t;

enum cef_v8_accesscontrol_t {
  V8_ACCESS_CONTROL_DEFAULT = 0,
};

enum cef_navigation_type_t {
  NAVIGATION_LINK_CLICKED = 0,
  NAVIGATION_FORM_SUBMITTED,
  NAVIGATION_BACK_FORWARD,
  NAVIGATION_RELOAD,
  NAVIGATION_FORM_RESUBMITTED,
  NAVIGATION_OTHER,
};
using NavigationType = cef_navigation_type_t;

enum cef_jsdialog_type_t {
  JSDIALOGTYPE_ALERT = 0,
  JSDIALOGTYPE_CONFIRM,
  JSDIALOGTYPE_PROMPT,
};
using JSDialogType = cef_jsdialog_type_t;

enum cef_file_dialog_mode_t {
  FILE_DIALOG_OPEN = 0,
  FILE_DIALOG_OPEN_MULTIPLE,
  FILE_DIALOG_SAVE,
};
using FileDialogMode = cef_file_dialog_mode_t;

enum cef_state_t {
  STATE_DEFAULT = 0,
  STATE_ENABLED,
  STATE_DISABLED,
};

enum cef_log_severity_t {
  LOGSEVERITY_DEFAULT_LEVEL = 0,
};

// Request flags (CefRequest::SetFlags).
enum cef_urlrequest_flags_t {
  // These flags combine with |, and UR_FLAG_NONE sets none of them.
  UR_FLAG_NONE = 0,
  UR_FLAG_SKIP_CACHE = 1 << 0,
  UR_FLAG_ALLOW_CACHED_CREDENTIALS = 1 << 1,
};

struct CefPoint {
  int x = 0;
  int y = 0;
  CefPoint() = default;
  CefPoint(int x_, int y_) : x(x_), y(y_) {}
};

// SetAsChild copies all four fields into CefWindowInfo.
struct CefRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  CefRect() = default;
  CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
};

struct CefSize {
  int width = 0;
  int height = 0;
};

// Settings of the engine as a whole (CefInitialize).
struct cef_settings_t {
  // The record starts with its own byte size, which the initializer fills in.
  size_t size = sizeof(cef_settings_t);
  // The int fields serve as flags, and every one of them defaults to 0.
  int single_process = 0;
  int no_sandbox = 0;
  // cef_string_t fields start empty and are set with CefString(&settings.field) = text.
  cef_string_t browser_subprocess_path;
  int multi_threaded_message_loop = 0;
  int windowless_rendering_enabled = 0;
  int command_line_args_disabled = 0;
  cef_string_t cache_path;
  int persist_session_cookies = 0;
  cef_string_t user_agent;
  cef_string_t product_version;
  cef_string_t locale;
  cef_string_t log_file;
  int log_severity = 0;
  cef_string_t javascript_flags;
  cef_string_t resources_dir_path;
  cef_string_t locales_dir_path;
  int pack_loading_disabled = 0;
  int remote_debugging_port = 0;
  int uncaught_exception_stack_size = 0;
  int context_safety_implementation = 0;
  int ignore_certificate_errors = 0;
  cef_color_t background_color = 0;
};
using CefSettings = cef_settings_t;

// Per-browser settings (CefBrowserHost::CreateBrowser).
struct cef_browser_settings_t {
  // Like cef_settings_t, the record carries its own byte size.
  size_t size = sizeof(cef_browser_settings_t);
  cef_string_t standard_font_family;
  cef_string_t default_encoding;
  int default_font_size = 0;
  // Every cef_state_t field here defaults to STATE_DEFAULT.
  cef_state_t remote_fonts = STATE_DEFAULT;
  cef_state_t javascript = STATE_DEFAULT;
  cef_state_t javascript_open_windows = STATE_DEFAULT;
  cef_state_t javascript_close_windows = STATE_DEFAULT;
  cef_state_t javascript_access_clipboard = STATE_DEFAULT;
  cef_state_t javascript_dom_paste = STATE_DEFAULT;
  cef_state_t caret_browsing = STATE_DEFAULT;
  cef_state_t java = STATE_DEFAULT;
  cef_state_t plugins = STATE_DEFAULT;
  cef_state_t universal_access_from_file_urls = STATE_DEFAULT;
  cef_state_t file_access_from_file_urls = STATE_DEFAULT;
  cef_state_t web_security = STATE_DEFAULT;
  cef_state_t image_loading = STATE_DEFAULT;
  cef_state_t image_shrink_standalone_to_fit = STATE_DEFAULT;
  cef_state_t text_area_resize = STATE_DEFAULT;
  cef_state_t tab_to_links = STATE_DEFAULT;
  cef_state_t local_storage = STATE_DEFAULT;
  cef_state_t databases = STATE_DEFAULT;
  cef_state_t application_cache = STATE_DEFAULT;
  cef_state_t webgl = STATE_DEFAULT;
  cef_color_t background_color = 0;
};
using CefBrowserSettings = cef_browser_settings_t;

// Window styles the browser windows are created with.
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
// int(0x80000000) is the int with only the sign bit set, the most negative int.
constexpr int CW_USEDEFAULT = int(0x80000000);

// How a browser window is made: a child of a parent window, or a pop-up window owned by one.
struct CefWindowInfo {
  // SetAsChild or SetAsPopup fills this record; style is what IsPopup reads.
  uint32_t ex_style = 0;
  cef_string_t window_name;
  uint32_t style = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  cef_window_handle_t parent_window = nullptr;
  void* menu = nullptr;
  int windowless_rendering_enabled = 0;
  int transparent_painting_enabled = 0;
  cef_window_handle_t window = nullptr;

  // The child style includes WS_CHILD, so IsPopup becomes false. The position and size come from
  // rect, and window_name is left as it was.
  void SetAsChild(cef_window_handle_t parent, const CefRect& rect) {
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
    parent_window = parent;
    x = rect.x;
    y = rect.y;
    width = rect.width;
    height = rect.height;
  }
  // The pop-up style has no WS_CHILD bit, so IsPopup becomes true. x, y, width and height all take
  // CW_USEDEFAULT instead of values from a rect, and the name is written into window_name through
  // an attached CefString.
  void SetAsPopup(cef_window_handle_t parent, const CefString& name) {
    style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    parent_window = parent;
    x = CW_USEDEFAULT;
    y = CW_USEDEFAULT;
    width = CW_USEDEFAULT;
    height = CW_USEDEFAULT;
    CefString(&this->window_name) = name;
  }
  // Any style without WS_CHILD counts as a pop-up, including the zero style of a fresh record.
  bool IsPopup() const { return (style & WS_CHILD) == 0; }
};

// Each position and size value has a paired Set field (x with xSet) that starts at 0. The bar,
// scroll bar and resizable fields default to 1, and fullscreen and dialog default to 0.
struct CefPopupFeatures {
  int x = 0;
  int xSet = 0;
  int y = 0;
  int ySet = 0;
  int width = 0;
  int widthSet = 0;
  int height = 0;
  int heightSet = 0;
  int menuBarVisible = 1;
  int statusBarVisible = 1;
  int toolBarVisible = 1;
  int locationBarVisible = 1;
  int scrollbarsVisible = 1;
  int resizable = 1;
  int fullscreen = 0;
  int dialog = 0;
};
