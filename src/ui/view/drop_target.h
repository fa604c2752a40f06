// The drop object of the file list: takes files and folders dropped from the
// shell (CF_HDROP only) and hands their paths over as one text.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <functional>

#include "text/encoding.h"

namespace ui {

// The effect of a drag with these keys held (MK_CONTROL, MK_SHIFT) when the
// source allows `allowed`: no key: copy, else move, else link; Ctrl: copy;
// Shift: move; both: none. An effect the source does not allow is none.
DWORD ChooseDropEffect(DWORD keyState, DWORD allowed);

// The paths of a CF_HDROP list in its order, as the shell gives them: one
// path alone; several, each followed by CR LF.
text::WideText JoinDroppedPaths(HDROP drop);

class FileDropTarget final : public IDropTarget {
 public:
  using Handler = std::function<void(const text::WideText&)>;
  explicit FileDropTarget(Handler handler) : handler_(std::move(handler)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL at,
                                      DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL at, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  // Hands the paths to the handler and then answers E_FAIL, so that the
  // source never takes the drop for a finished move and keeps its files.
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL at,
                                 DWORD* effect) override;

 private:
  ~FileDropTarget() = default;  // lives as long as OLE holds it
  LONG references_ = 1;
  Handler handler_;
  bool holdsFiles_ = false;
};

// The drop target's registration on a window, revoked when this goes.
class DropRegistration {
 public:
  DropRegistration(HWND window, FileDropTarget::Handler handler);
  ~DropRegistration();
  DropRegistration(const DropRegistration&) = delete;
  DropRegistration& operator=(const DropRegistration&) = delete;

 private:
  HWND window_;
  FileDropTarget* target_;
  bool registered_;
};

}  // namespace ui
