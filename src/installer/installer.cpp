/*
 * Builds an Installer whose seams all point at the production functions, so a test can replace any
 * single std::function afterwards, and supplies the step reporting and data-directory choice that
 * the procedures share.
 */
#include "installer/installer.h"

#include "base/strings.h"
#include "installer/selfverify.h"
#include "utilz/netif.h"

namespace qz::installer {

std::unique_ptr<Installer> NewWithSys(Config cfg, std::shared_ptr<Sys> sys) {
  auto inst = std::make_unique<Installer>();
  // The log is read from cfg before cfg is moved into the Installer; after the move it would be
  // read from a moved-from Config.
  inst->log = cfg.Log ? cfg.Log : loglib::NewDiscard();
  inst->cfg = std::move(cfg);
  inst->sys = std::move(sys);
  Installer* self = inst.get();
  // The fetch seam reaches back into this Installer through its raw address, so it only works
  // while this object lives there.
  inst->fetch = [self](const Config& c, const std::string& dataDir) { return self->fetchRelease(c, dataDir); };
  inst->health = checkHealth;
  inst->selfVerify = verifySelf;
  inst->selfExe = selfExePath;
  inst->locateSelf = selfPath;
  inst->nonLoopbackIPs = utilz::NonLoopbackIPs;
  return inst;
}

void Installer::progress(int step, int total, const std::string& message) {
  log->Inf()
      .Svc("installer")
      .Fn("progress")
      .Str("step", Sprintf("%d/%d", step, total))
      .Comment("%s", message.c_str())
      .Write();
  if (cfg.Progress) cfg.Progress(step, total, message);
}

std::string Installer::resolveDataDir() {
  if (!cfg.DataDir.empty()) return cfg.DataDir;
  if (auto hint = sys->InstalledDataDirHint()) return *hint;
  return sys->StandardDataDir();
}

}  // namespace qz::installer
