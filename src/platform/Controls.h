#pragma once

#include "platform/Canvas.h"
#include "platform/Font.h"
#include "platform/Messages.h"
#include "platform/Types.h"

#include <cstdint>

// Dialog controls: our own windows, drawn with the canvas, identical whatever the backend, so that tests drive
// them by control id. Class names, styles, messages and notification codes keep their Windows values: the
// viewer's windows create controls by class name and read notifications by number.
//
// Every control tells its parent what happens with WM_COMMAND (wParam: control id in the low word,
// notification code in the high word; lParam: the control's handle value), or for scroll bars with
// WM_VSCROLL / WM_HSCROLL. Before painting it asks its parent for colours with the matching WM_CTLCOLOR*
// (wParam: ControlColours*, lParam: the control's handle value); a parent that changed them returns non-zero.
// Owner-drawn controls send WM_MEASUREITEM / WM_DRAWITEM to their parent. Fonts travel as WM_SETFONT with a
// `const Font*` in wParam, copied by the control; WM_GETFONT returns a pointer valid while the control lives.
namespace plat {

constexpr const char* kStaticClass = "STATIC";
constexpr const char* kButtonClass = "BUTTON";
constexpr const char* kEditClass = "EDIT";
constexpr const char* kListBoxClass = "LISTBOX";
constexpr const char* kScrollBarClass = "SCROLLBAR";
constexpr const char* kRichTextClass = "TRVRICHTEXT";
constexpr const char* kDialogClass = "#32770";

// Registers every control class once per process; creating a dialog does it, code that creates controls by
// itself calls it first.
void ensureControlClasses();

// --- messages ---
constexpr uint32_t WM_GETDLGCODE = 0x0087;
constexpr uint32_t WM_NEXTDLGCTL = 0x0028;
constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
constexpr uint32_t WM_CUT = 0x0300;
constexpr uint32_t WM_COPY = 0x0301;
constexpr uint32_t WM_PASTE = 0x0302;
constexpr uint32_t WM_CLEAR = 0x0303;
constexpr uint32_t WM_UNDO = 0x0304;
constexpr uint32_t DM_GETDEFID = WM_USER + 0;
constexpr uint32_t DM_SETDEFID = WM_USER + 1;
constexpr uint16_t DC_HASDEFID = 0x534B;
// A control hands its dialog a navigation key it does not want (wParam: the virtual key; lParam: the
// control). Platform-private; non-zero when the dialog acted on it.
constexpr uint32_t WM_TRV_DIALOG_KEY = 0x7F01;

// Buttons.
constexpr uint32_t BM_GETCHECK = 0x00F0;
constexpr uint32_t BM_SETCHECK = 0x00F1;
constexpr uint32_t BM_GETSTATE = 0x00F2;
constexpr uint32_t BM_SETSTATE = 0x00F3;
constexpr uint32_t BM_SETSTYLE = 0x00F4;
constexpr uint32_t BM_CLICK = 0x00F5;
constexpr uint32_t BST_UNCHECKED = 0;
constexpr uint32_t BST_CHECKED = 1;
constexpr uint32_t BST_PUSHED = 4;
constexpr uint32_t BST_FOCUS = 8;

// Edits.
constexpr uint32_t EM_GETSEL = 0x00B0;  // wParam/lParam: optional uint32_t* start, end; returns (start, end) packed
constexpr uint32_t EM_SETSEL = 0x00B1;  // wParam start, lParam end (character positions; -1 start deselects)
constexpr uint32_t EM_SCROLLCARET = 0x00B7;
constexpr uint32_t EM_GETMODIFY = 0x00B8;
constexpr uint32_t EM_SETMODIFY = 0x00B9;
constexpr uint32_t EM_GETLINECOUNT = 0x00BA;
constexpr uint32_t EM_REPLACESEL = 0x00C2;  // lParam: const char* UTF-8
constexpr uint32_t EM_LIMITTEXT = 0x00C5;   // wParam: characters, 0 for the default maximum
constexpr uint32_t EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr uint32_t EM_SETPASSWORDCHAR = 0x00CC;  // wParam: code point, 0 shows the text
constexpr uint32_t EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr uint32_t EM_SETREADONLY = 0x00CF;
constexpr uint32_t EM_GETPASSWORDCHAR = 0x00D2;
constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;

// List boxes. Strings are UTF-8, passed as const char* in lParam; LB_GETTEXT copies into a char buffer of
// LB_GETTEXTLEN + 1 bytes.
constexpr uint32_t LB_ADDSTRING = 0x0180;
constexpr uint32_t LB_INSERTSTRING = 0x0181;
constexpr uint32_t LB_DELETESTRING = 0x0182;
constexpr uint32_t LB_RESETCONTENT = 0x0184;
constexpr uint32_t LB_SETCURSEL = 0x0186;
constexpr uint32_t LB_GETCURSEL = 0x0188;
constexpr uint32_t LB_GETTEXT = 0x0189;
constexpr uint32_t LB_GETTEXTLEN = 0x018A;
constexpr uint32_t LB_GETCOUNT = 0x018B;
constexpr uint32_t LB_GETTOPINDEX = 0x018E;
constexpr uint32_t LB_SETTOPINDEX = 0x0197;
constexpr uint32_t LB_GETITEMRECT = 0x0198;  // lParam: Rect*
constexpr uint32_t LB_GETITEMDATA = 0x0199;
constexpr uint32_t LB_SETITEMDATA = 0x019A;
constexpr uint32_t LB_SETITEMHEIGHT = 0x01A0;
constexpr uint32_t LB_GETITEMHEIGHT = 0x01A1;
constexpr uint32_t LB_ITEMFROMPOINT = 0x01A9;
constexpr LResult LB_ERR = -1;

// The rich-text view: the target of the link last clicked (lParam: std::string* to fill). 1 when a link was
// clicked since the text was set, else 0.
constexpr uint32_t RTM_GETCLICKEDLINK = WM_USER + 0x70;

// Scroll bars.
constexpr uint32_t SBM_SETPOS = 0x00E0;  // wParam pos, lParam redraw
constexpr uint32_t SBM_GETPOS = 0x00E1;
constexpr uint32_t SBM_SETRANGE = 0x00E2;  // wParam min, lParam max
constexpr uint32_t SBM_GETRANGE = 0x00E3;  // wParam int* min, lParam int* max
constexpr uint32_t SBM_SETRANGEREDRAW = 0x00E6;
constexpr uint32_t SBM_SETSCROLLINFO = 0x00E9;  // wParam redraw, lParam const ScrollInfo*
constexpr uint32_t SBM_GETSCROLLINFO = 0x00EA;  // lParam ScrollInfo*
// The scroll requests of WM_VSCROLL / WM_HSCROLL (low word of wParam; the high word holds the position for
// SB_THUMBPOSITION and SB_THUMBTRACK).
constexpr uint16_t SB_LINEUP = 0;
constexpr uint16_t SB_LINELEFT = 0;
constexpr uint16_t SB_LINEDOWN = 1;
constexpr uint16_t SB_LINERIGHT = 1;
constexpr uint16_t SB_PAGEUP = 2;
constexpr uint16_t SB_PAGELEFT = 2;
constexpr uint16_t SB_PAGEDOWN = 3;
constexpr uint16_t SB_PAGERIGHT = 3;
constexpr uint16_t SB_THUMBPOSITION = 4;
constexpr uint16_t SB_THUMBTRACK = 5;
constexpr uint16_t SB_TOP = 6;
constexpr uint16_t SB_LEFT = 6;
constexpr uint16_t SB_BOTTOM = 7;
constexpr uint16_t SB_RIGHT = 7;
constexpr uint16_t SB_ENDSCROLL = 8;
constexpr uint32_t SIF_RANGE = 0x1;
constexpr uint32_t SIF_PAGE = 0x2;
constexpr uint32_t SIF_POS = 0x4;
constexpr uint32_t SIF_DISABLENOSCROLL = 0x8;
constexpr uint32_t SIF_TRACKPOS = 0x10;
constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
struct ScrollInfo {
    uint32_t mask = SIF_ALL;
    int min = 0;
    int max = 0;
    uint32_t page = 0;
    int pos = 0;
    int trackPos = 0;
};

// Statics. lParam of STM_SETIMAGE: const Bitmap* (copied), wParam IMAGE_BITMAP or IMAGE_ICON.
constexpr uint32_t STM_SETIMAGE = 0x0172;
constexpr uint32_t STM_GETIMAGE = 0x0173;
constexpr uint32_t IMAGE_BITMAP = 0;
constexpr uint32_t IMAGE_ICON = 1;

// --- notification codes (high word of WM_COMMAND's wParam) ---
constexpr uint16_t BN_CLICKED = 0;
constexpr uint16_t BN_DOUBLECLICKED = 5;
constexpr uint16_t EN_SETFOCUS = 0x0100;
constexpr uint16_t EN_KILLFOCUS = 0x0200;
constexpr uint16_t EN_CHANGE = 0x0300;
constexpr uint16_t EN_UPDATE = 0x0400;
constexpr uint16_t EN_MAXTEXT = 0x0501;
constexpr uint16_t EN_HSCROLL = 0x0601;
constexpr uint16_t EN_VSCROLL = 0x0602;
constexpr uint16_t LBN_SELCHANGE = 1;
constexpr uint16_t LBN_DBLCLK = 2;
constexpr uint16_t LBN_SETFOCUS = 4;
constexpr uint16_t LBN_KILLFOCUS = 5;
constexpr uint16_t STN_CLICKED = 0;
constexpr uint16_t STN_DBLCLK = 1;
// The rich-text view: a link was clicked; RTM_GETCLICKEDLINK gives its target.
constexpr uint16_t RTN_LINKCLICKED = 0x0701;

// --- styles (low word of the window style) ---
constexpr uint32_t BS_PUSHBUTTON = 0x0;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
constexpr uint32_t BS_CHECKBOX = 0x2;
constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
constexpr uint32_t BS_RADIOBUTTON = 0x4;
constexpr uint32_t BS_GROUPBOX = 0x7;
constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
constexpr uint32_t BS_OWNERDRAW = 0xB;
constexpr uint32_t BS_TYPEMASK = 0xF;

constexpr uint32_t ES_LEFT = 0x0000;
constexpr uint32_t ES_CENTER = 0x0001;
constexpr uint32_t ES_RIGHT = 0x0002;
constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_PASSWORD = 0x0020;
constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t ES_NOHIDESEL = 0x0100;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr uint32_t ES_WANTRETURN = 0x1000;
constexpr uint32_t ES_NUMBER = 0x2000;

constexpr uint32_t LBS_NOTIFY = 0x0001;
constexpr uint32_t LBS_SORT = 0x0002;
constexpr uint32_t LBS_OWNERDRAWFIXED = 0x0010;
constexpr uint32_t LBS_HASSTRINGS = 0x0040;
constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr uint32_t LBS_WANTKEYBOARDINPUT = 0x0400;
constexpr uint32_t LBS_DISABLENOSCROLL = 0x1000;

constexpr uint32_t SBS_HORZ = 0x0000;
constexpr uint32_t SBS_VERT = 0x0001;

constexpr uint32_t SS_LEFT = 0x00;
constexpr uint32_t SS_CENTER = 0x01;
constexpr uint32_t SS_RIGHT = 0x02;
constexpr uint32_t SS_ICON = 0x03;
constexpr uint32_t SS_OWNERDRAW = 0x0D;
constexpr uint32_t SS_BITMAP = 0x0E;
constexpr uint32_t SS_TYPEMASK = 0x1F;
constexpr uint32_t SS_NOPREFIX = 0x80;
constexpr uint32_t SS_NOTIFY = 0x100;
constexpr uint32_t SS_CENTERIMAGE = 0x200;
constexpr uint32_t SS_SUNKEN = 0x1000;

// A sunken 2-pixel border (edits, list boxes).
constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;

// WM_GETDLGCODE answers: what keys a control keeps for itself instead of the dialog's navigation.
constexpr uint32_t DLGC_WANTARROWS = 0x0001;
constexpr uint32_t DLGC_WANTTAB = 0x0002;
constexpr uint32_t DLGC_WANTALLKEYS = 0x0004;
constexpr uint32_t DLGC_HASSETSEL = 0x0008;
constexpr uint32_t DLGC_DEFPUSHBUTTON = 0x0010;
constexpr uint32_t DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr uint32_t DLGC_RADIOBUTTON = 0x0040;
constexpr uint32_t DLGC_WANTCHARS = 0x0080;
constexpr uint32_t DLGC_STATIC = 0x0100;
constexpr uint32_t DLGC_BUTTON = 0x2000;

// Dialog results and standard command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// --- owner drawing ---
constexpr uint32_t ODT_MENU = 1;
constexpr uint32_t ODT_LISTBOX = 2;
constexpr uint32_t ODT_BUTTON = 4;
constexpr uint32_t ODT_STATIC = 5;
constexpr uint32_t ODA_DRAWENTIRE = 0x1;
constexpr uint32_t ODA_SELECT = 0x2;
constexpr uint32_t ODA_FOCUS = 0x4;
constexpr uint32_t ODS_SELECTED = 0x1;
constexpr uint32_t ODS_GRAYED = 0x2;
constexpr uint32_t ODS_DISABLED = 0x4;
constexpr uint32_t ODS_CHECKED = 0x8;
constexpr uint32_t ODS_FOCUS = 0x10;

// lParam of WM_MEASUREITEM (wParam: control id; 0 for menus). The parent fills in the size.
struct MeasureItem {
    uint32_t ctlType = 0;
    uint32_t ctlId = 0;
    uint32_t itemId = 0;
    uint32_t itemWidth = 0;
    uint32_t itemHeight = 0;
    uintptr_t itemData = 0;
};

// lParam of WM_DRAWITEM (wParam: control id; 0 for menus). The canvas is valid during the message only; its
// (0, 0) is the control's client origin and it is clipped to `rect`.
struct DrawItem {
    uint32_t ctlType = 0;
    uint32_t ctlId = 0;
    uint32_t itemId = 0;
    uint32_t itemAction = 0;
    uint32_t itemState = 0;
    WindowHandle item;  // the control (none for menus)
    Canvas* canvas = nullptr;
    Rect rect;
    uintptr_t itemData = 0;
};

// wParam of WM_CTLCOLOR*: the colours the control is about to paint with.
struct ControlColours {
    ColorRef text = 0;
    ColorRef background = 0;
    bool transparent = false;  // text and control face drawn over what lies beneath, not on `background`
};

}  // namespace plat
