#pragma once
// The numbers of the notifications the library's controls give their owners. Each control
// reports through a Qt signal named after its meaning; the number stays here for callers that
// dispatch or log by it, and where a signal carries a code, the code is the message's word.
namespace brisolt {

// PngButton, CXPButton: press (0) and release (1), handled by the owner before the button
// goes on.
inline constexpr unsigned WM_PNGBUTTON = 0x464;
inline constexpr int kPngButtonDown = 0;
inline constexpr int kPngButtonUp = 1;

// ClrButton (posted, with the control's identifier).
inline constexpr unsigned WM_CLRBUTTON_UP = 0x614;
inline constexpr unsigned WM_CLRBUTTON_LEAVE = 0x618;
inline constexpr unsigned WM_CLRBUTTON_ENTER = 0x619;

// ClrTabSheetBar and ClrToolBar (posted).
inline constexpr unsigned WM_CLRBAR_SELECT = 0x7DE;
inline constexpr unsigned WM_CLRBAR_CLOSE = 0x7DF;
inline constexpr unsigned WM_CLRBAR_DRAGOUT = 0x7E0;

// ClrTreeCtrlEx (posted); the main program's settings tree uses 0x7DF.
inline constexpr unsigned WM_CLRTREE_SELECT = 0x7E1;
inline constexpr unsigned WM_CLRTREE_SELECT_APP = 0x7DF;

// CListCtrlCl: the left button released over the list while a row is selected.
inline constexpr unsigned WM_LISTCL_LBUTTONUP = 0x2B27;

// CXDataPack (posted): what the last date change changed.
inline constexpr unsigned WM_XDATAPACK_CHANGED = 0x985;
inline constexpr int kDateMonthChanged = 1;
inline constexpr int kDateDayChanged = 2;
inline constexpr int kDateYearChanged = 3;
inline constexpr int kDateUnchanged = 4;

// CEditWithButton: the button area clicked (default number, configurable), and an entry taken
// from the suggestion list (first word 0x100, second the control's identifier).
inline constexpr unsigned WM_EDITBUTTON_CLICKED = 0xFB8;
inline constexpr unsigned WM_EDIT_SUGGESTION_TAKEN = 0x8B0;
inline constexpr int kSuggestionTakenCode = 0x100;

// CCheckComboBoxCl: command codes sent to the owner.
inline constexpr int kCheckComboToggled = 0;
inline constexpr int kCheckComboSelChange = 1;

// CBitmapSlider (posted): the thumb released, with the control's identifier and position.
inline constexpr unsigned WM_SLIDER_RELEASED = 10450;

// Dialog results of the message boxes.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
// The close glyph of the message box and the tips.
inline constexpr int IDC_BRISOLT_CLOSE = 4003;

}  // namespace brisolt
