/*
 * Accepts shell drags of files onto a window: DragEnter checks once whether the data carries a
 * CF_HDROP list, DragOver reuses that answer, and Drop joins the paths and hands them to the
 * handler. DropRegistration creates the target, registers it on the window, and revokes and
 * releases it when it goes.
 */
#include "ui/view/drop_target.h"

#include <shellapi.h>

#include <string>

namespace ui {

DWORD ChooseDropEffect(DWORD keyState, DWORD allowed) {
  const bool control = (keyState & MK_CONTROL) != 0;
  const bool shift = (keyState & MK_SHIFT) != 0;
  DWORD effect = DROPEFFECT_NONE;
  if (control && shift) {
    effect = DROPEFFECT_NONE;
  } else if (control) {
    effect = DROPEFFECT_COPY;
  } else if (shift) {
    effect = DROPEFFECT_MOVE;
  } else if (allowed & DROPEFFECT_COPY) {
    effect = DROPEFFECT_COPY;
  } else if (allowed & DROPEFFECT_MOVE) {
    effect = DROPEFFECT_MOVE;
  } else if (allowed & DROPEFFECT_LINK) {
    effect = DROPEFFECT_LINK;
  }
  // For example, Ctrl held while the source allows only move picks copy, which this line turns
  // into none.
  return (effect & allowed) != 0 ? effect : DROPEFFECT_NONE;
}

text::WideText JoinDroppedPaths(HDROP drop) {
  // The index 0xFFFFFFFF asks for the number of paths rather than one path.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  text::WideText joined;
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    // The length from the first call leaves out the terminator, so the buffer gets one more; the
    // resize then drops the terminator again.
    path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
    joined.append(path.begin(), path.end());
    if (count > 1) joined += u"\r\n";
  }
  return joined;
}

namespace {

FORMATETC FileListFormat() {
  return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

}  // namespace

HRESULT STDMETHODCALLTYPE FileDropTarget::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FileDropTarget::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE FileDropTarget::Release() {
  const LONG left = InterlockedDecrement(&references_);
  // The destructor is private, so a Release reaching zero is the only way the object ends.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL,
                                                    DWORD* effect) {
  FORMATETC format = FileListFormat();
  // The answer is kept for DragOver, which gets no data object of its own.
  holdsFiles_ = data != nullptr && data->QueryGetData(&format) == S_OK;
  *effect = holdsFiles_ ? ChooseDropEffect(keyState, *effect) : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragOver(DWORD keyState, POINTL, DWORD* effect) {
  *effect = holdsFiles_ ? ChooseDropEffect(keyState, *effect) : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragLeave() {
  holdsFiles_ = false;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL,
                                               DWORD* effect) {
  // The effect is chosen before *effect is cleared, so the source always sees none reported.
  const DWORD chosen = ChooseDropEffect(keyState, *effect);
  *effect = DROPEFFECT_NONE;
  holdsFiles_ = false;
  if (data == nullptr || chosen == DROPEFFECT_NONE) return S_OK;
  FORMATETC format = FileListFormat();
  STGMEDIUM medium{};
  if (data->GetData(&format, &medium) != S_OK) return S_OK;
  const text::WideText paths = JoinDroppedPaths(static_cast<HDROP>(medium.hGlobal));
  // The medium is released before the handler runs; the paths are already copied into `paths`.
  ReleaseStgMedium(&medium);
  if (handler_) handler_(paths);
  return E_FAIL;
}

DropRegistration::DropRegistration(HWND window, FileDropTarget::Handler handler)
    : window_(window), target_(new FileDropTarget(std::move(handler))) {
  registered_ = SUCCEEDED(RegisterDragDrop(window_, target_));
}

DropRegistration::~DropRegistration() {
  // Revoking comes first, so the window drops its hold before the registration lets go of the
  // target.
  if (registered_) RevokeDragDrop(window_);
  target_->Release();
}

}  // namespace ui
