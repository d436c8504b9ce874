// Secure-messaging unwrapping of whatever a chip answers: the fuzz input is
// the card's response to a protected READ BINARY.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_cipher.h"
#include "platform/pcsc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::pcsc::SimulatedCard card;
  platform::pcsc::ScopedSimulatedReader reader(card);
  const bool aes = (data[0] & 1) != 0;
  TRFID_SymmetricCipher_TDES tdes;
  TRFID_SymmetricCipher_AES aes128(128);
  TRFID_SymmetricCipher_Base& cipher = aes ? static_cast<TRFID_SymmetricCipher_Base&>(aes128) : tdes;
  for (size_t i = 0; i < cipher.kEnc.size(); ++i) {
    cipher.kEnc[i] = static_cast<uint8_t>(0x11 * (i + 1));
    cipher.kMac[i] = static_cast<uint8_t>(0x22 * (i + 1));
  }
  TRFIDApduChannel channel(0x7171);
  channel.ActivateSecureMessaging(&cipher);
  card.Expect({}, std::vector<uint8_t>(data + 1, data + size));
  const uint8_t header[4] = {0x00, 0xB0, 0x00, 0x00};
  auto apdu = channel.BuildCommand(header, 0, nullptr, (data[0] & 2) != 0 ? 0 : 256, false);
  if (apdu) {
    channel.SendCommand(apdu.get());
    if (apdu->dataLength > RFIDResponseBufferSize) __builtin_trap();
    // Secure messaging never ends quietly: either it is still on or the
    // session is marked lost and nothing more goes out.
    if (channel.smActive == 0 && channel.smLost == 0) __builtin_trap();
  }
  return 0;
}
