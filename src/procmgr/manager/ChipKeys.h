// Keys for chip authentication and the active-authentication challenge that
// a server-side chip verification needs from the host side, and the
// encryption of such an answer for the peer.
#pragma once

#include <string>

namespace common::modularity {
class ModuleOrchestrator;
}

namespace procmgr {

// The chip module's XML answer (command 12524) to the Base64 request text;
// empty on failure. Calls go to the orchestrator given, or to the library's.
std::string generateCAKeys(const std::string& request, common::modularity::ModuleOrchestrator* orchestrator = nullptr);
// 8 random lower-case letters (from the system's random source), Base64:
// 12 characters.
std::string generateAAChallenge();
// The answer text framed and AES-CBC encrypted with the secret that the
// peer's public key text and the own private key text agree; exceptions of
// the encryption library for key texts of the wrong kind or curve.
std::string encryptForPeer(const std::string& answer, const std::string& peerPublicKey,
                           const std::string& ownPrivateKey);

}  // namespace procmgr
