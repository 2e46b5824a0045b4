/*
 * Turns the upload snapshot into the keyboard's macro area and key maps and writes them in one
 * begin-update/end-update sequence, and runs Apply, import and owed uploads on one worker thread
 * at a time. RunInBackground sets applyRunning_, starts applyWorker_ and, when the work returns,
 * queues FinishApply on the window's thread through a weak pointer to self_. FinishApply joins the
 * worker, runs the caller's completion, hides the progress, clears applyRunning_ and only then
 * starts an owed upload that was waiting.
 */
#include "device/ConfigurationUpload.h"

#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include "device/DeviceProfileRebuild.h"
#include "device/MacroArea.h"
#include "device/OwedUpload.h"
#include "device/UploadDevice.h"
#include "store/AssignmentStore.h"
#include "store/ProfileFiles.h"

namespace kst {

// The key map arrays below use kKeyMapBytes while the device side counts kUploadKeyMapBytes; the
// assertion keeps the two sizes equal.
static_assert(kUploadKeyMapBytes == kKeyMapBytes);

void EncodeKeyMap(const UploadSnapshot& snapshot, ConstKeyMapBytes factory, int profile,
                  KeyMapBytes out) {
  // Held across the content check and the encoding so the snapshot cannot change in between;
  // UploadConfiguration already holds this lock when it calls here, so the lock must allow
  // re-entry from the same thread.
  std::lock_guard lock(snapshot.Lock());
  if (!snapshot.HasContent()) {
    std::copy(factory.begin(), factory.end(), out.begin());
    return;
  }
  EncodeKeyMap(
      factory, snapshot.Block(), profile,
      [&snapshot](std::uint32_t number) { return snapshot.FindMacroIndex(number); }, out);
}

int EncodeMacroArea(const UploadSnapshot& snapshot, std::span<std::uint8_t> buffer, bool names) {
  std::lock_guard lock(snapshot.Lock());
  return EncodeMacroArea(snapshot.Macros(), buffer, names);
}

ConfigurationUpload::ConfigurationUpload(AssignmentStore& store, UploadSnapshot& snapshot,
                                         UploadDevice& device, ProfileFiles& files,
                                         UploadHost& host)
    : store_(store),
      snapshot_(snapshot),
      device_(device),
      files_(files),
      host_(host),
      self_(std::make_shared<ConfigurationUpload*>(this)) {}

ConfigurationUpload::~ConfigurationUpload() {
  WaitForApplyWorker();
  self_.reset();
}

int ConfigurationUpload::BuildSnapshotAndUpload(bool allProfiles) {
  if (StandInContent()) {
    host_.ShowUploadMessage(kStandInContentTextKey);
    return 0;
  }
  // Store before snapshot, the same order the Apply worker uses when it already holds the store's
  // lock.
  std::lock_guard storeLock(store_.Lock());
  std::lock_guard lock(snapshot_.Lock());
  if (!snapshot_.Refresh(store_)) return 0;
  return UploadConfiguration(allProfiles);
}

int ConfigurationUpload::UploadConfiguration(bool allProfiles) {
  std::lock_guard lock(snapshot_.Lock());
  if (!snapshot_.HasContent()) return 0;

  const std::size_t withNames = MacroAreaSizeWithNames(snapshot_.Macros());
  const std::size_t withoutNames = MacroAreaSizeWithoutNames(snapshot_.Macros());
  const std::size_t capacity = device_.MacroCapacity();
  // Example: capacity 1000, 800 bytes without names and 1200 with them: the upload proceeds, names
  // is false, the area is 800 bytes and the names message follows once the area is written.
  if (withoutNames > capacity || withoutNames > kMacroAreaMaxBytes) {
    host_.ShowUploadMessage(kMacroOverTextKey);
    return 0;
  }
  const bool names = withNames <= capacity && withNames <= kMacroAreaMaxBytes;
  // An earlier upload may have left any profile half written, so every profile is rewritten.
  if (owed_ && owed_->IsOwed()) allProfiles = true;

  std::vector<std::uint8_t> area;
  std::vector<int> profiles;
  std::vector<std::array<std::uint8_t, kKeyMapBytes>> keyMaps;
  // Every allocation happens before anything is sent, so running out of memory returns 0 with the
  // keyboard untouched.
  try {
    area.resize(names ? withNames : withoutNames);
    if (allProfiles) {
      profiles = {0, 1, 2, 3};
    } else {
      const int current = device_.CurrentProfile();
      if (current < 0 || current >= kProfileCount) return 0;
      profiles = {current};
    }
    keyMaps.resize(profiles.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The area was sized for the chosen variant, which the encoder needs exactly.
  if (EncodeMacroArea(snapshot_.Macros(), area, names) != 1) return 0;
  const auto factory = device_.FactoryKeyMap();
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    EncodeKeyMap(snapshot_, factory, profiles[i], keyMaps[i]);
  }

  // Marked before the first write, so that a crash or an unplug in the middle
  // leaves it set.
  if (owed_) owed_->Set();
  // Stops at the first failed command; end-update is sent in every case so
  // the keyboard leaves its update state. The whole update reaches the
  // keyboard as one sequence; messages wait until it has ended.
  std::optional<SequenceHold> hold(std::in_place, device_);
  bool ok = device_.BeginUpdate() == 1;
  const bool areaWritten = ok && device_.WriteMacroArea(area) == 1;
  // areaWritten is kept apart from ok: the names message depends only on the area having reached
  // the keyboard.
  ok = areaWritten;
  const std::array<std::uint8_t, kUploadClearedParameterBytes> cleared{};
  for (std::size_t i = 0; ok && i < profiles.size(); ++i) {
    // Example: profile 2 gives 42 × 2 + 18 = 102.
    const auto offset = static_cast<std::uint16_t>(kParameterRecordSize * profiles[i] +
                                                   kUploadClearedParameterOffset);
    ok = device_.WriteParameters(cleared, offset) == 1 &&
         device_.WriteKeyMap(keyMaps[i], profiles[i]) == 1;
  }
  // EndUpdate stands first in the condition so it is sent even when ok is already false; written
  // the other way round, short-circuiting would skip it.
  ok = device_.EndUpdate() == 1 && ok;
  // The sequence hold ends only after end-update, so waiting messages never slip between the
  // update's commands.
  hold.reset();
  if (ok && owed_) owed_->Clear();

  if (!names && areaWritten) host_.ShowUploadMessage(kNamesLeftOutTextKey);
  return ok ? 1 : 0;
}

bool ConfigurationUpload::ApplyConfiguration() {
  if (applyRunning_.load() || !host_.IsApplyEnabled()) return false;
  if (StandInContent()) {
    // Saving or uploading the stand-in would put defaults over what the
    // keyboard and the working file hold.
    host_.ShowUploadMessage(kStandInContentTextKey);
    return false;
  }
  return RunInBackground(
      [this] {
        // The working file is written while the keyboard takes the upload;
        // the store stays locked until both are done, so file and keyboard
        // get the same content.
        std::lock_guard storeLock(store_.Lock());
        const std::optional<PreparedSave> save = files_.PrepareWorkingProfileSave();
        std::future<int> writing;
        QString why;
        if (save) {
          try {
            // why is written by the saving thread; it is read only after get() has waited for that
            // thread.
            writing = std::async(std::launch::async, [&save, &why] { return save->Write(&why); });
          } catch (const std::system_error&) {
            // No thread to spare: the file is written after the upload instead.
          }
        }
        const int uploaded = BuildSnapshotAndUpload(false);
        // Without a prepared save, saved stays 0, so the result is 0 and Apply stays enabled.
        const int saved = writing.valid() ? writing.get() : save ? save->Write(&why) : 0;
        if (save) {
          const QString tell = files_.NoteWorkingFileWrite(saved == 1, why);
          if (!tell.isEmpty()) host_.ShowUploadMessageWith(kSaveFailedTextKey, tell);
        }
        return saved == 1 && uploaded == 1 ? 1 : 0;
      },
      [this](int result) {
        if (result == 1) host_.SetApplyEnabled(false);
      });
}

bool ConfigurationUpload::ImportConfiguration(const QString& path, ImportNotice notice) {
  // Both results travel in one int: bit 0 imported, bit 1 uploaded.
  return RunInBackground(
      [this, path] {
        int uploaded = 0;
        const int imported = ImportProfileFileAndUpload(files_, *this, path, &uploaded);
        // Example: file loaded but upload failed gives 1; both done gives 3; not loaded gives 0 or
        // 2, and the completion then does nothing.
        return (imported == 1 ? 1 : 0) | (uploaded == 1 ? 2 : 0);
      },
      [this, notice](int result) {
        if ((result & 1) == 0) return;
        host_.RefreshKeyButtons();
        host_.SetApplyEnabled((result & 2) == 0);
        if (notice == ImportNotice::Tell) host_.ShowUploadMessage(kImportDoneTextKey);
      });
}

bool ConfigurationUpload::StartOwedUpload() {
  host_.SetApplyEnabled(true);
  // FinishApply sees the flag and starts this upload once the running one has completed.
  if (applyRunning_.load()) {
    // An upload interrupted by the unplug may not have finished yet: this
    // one follows it.
    owedUploadWaiting_ = true;
    return true;
  }
  return RunInBackground([this] { return BuildSnapshotAndUpload(true); },
                         [this](int result) {
                           if (result == 1) host_.SetApplyEnabled(false);
                         });
}

bool ConfigurationUpload::RunInBackground(std::function<int()> work,
                                          std::function<void(int)> finish) {
  if (applyRunning_.load()) return false;
  // applyRunning_ is false here, so any joinable worker has already queued and run its completion;
  // joining it lets applyWorker_ be reassigned.
  WaitForApplyWorker();  // a finished worker whose completion already ran
  applyRunning_.store(true);
  host_.ShowApplyProgress(true);
  host_.StartWindowTimer(kTimerApplyProgress, kApplyProgressPeriodMs);

  // A weak pointer, so a completion still queued when this object is destroyed finds it expired
  // and does nothing.
  std::weak_ptr<ConfigurationUpload*> self = self_;
  applyWorker_ = std::thread([this, self, work = std::move(work), finish = std::move(finish)] {
    const int result = work();
    host_.RunOnWindowThread([self, result, finish] {
      if (auto alive = self.lock()) (*alive)->FinishApply(result, finish);
    });
  });
  return true;
}

void ConfigurationUpload::FinishApply(int result, const std::function<void(int)>& finish) {
  // The worker may still be returning after queueing this task; joining here makes the next
  // RunInBackground free to reuse applyWorker_.
  WaitForApplyWorker();
  if (finish) finish(result);
  host_.StopWindowTimer(kTimerApplyProgress);
  host_.ShowApplyProgress(false);
  // Cleared after finish and the progress, so ApplyRunning stays true until the whole completion
  // has run.
  applyRunning_.store(false);
  if (owedUploadWaiting_) {
    owedUploadWaiting_ = false;
    // Runs after applyRunning_ was cleared, otherwise RunInBackground would refuse it and it would
    // only set the flag again.
    StartOwedUpload();
  }
}

void ConfigurationUpload::WaitForApplyWorker() {
  // A thread cannot join itself (std::thread::join throws then), so a call from the worker thread
  // returns at once.
  if (applyWorker_.joinable() && applyWorker_.get_id() != std::this_thread::get_id()) {
    applyWorker_.join();
  }
}

}  // namespace kst
