// The stored form of a receive request, as the receive page's history reads it back from a wallet
// file: the record, and the payment request inside it when there is one.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "qt/paymentrequestcheck.h"
#include "qt/recentrequestrecord.h"

#include <cassert>
#include <string>
#include <vector>

namespace {

// Reads arbitrary bytes as a stored record, writes the record back and compares, then decodes the
// payment request it may carry. The two seeds share address, label, amount and message; the second
// adds a serialised request and a merchant name. The setup selects regtest, the network named in
// the seeded request.
std::vector<FuzzBuffer> Seeds()
{
    CRecentRequestRecord plain;
    plain.nId = 3;
    plain.nDate = 1700000000;
    plain.strAddress = "mTHN8Sj73aBLFZUYEz42LpHeTPmXBLL8jm";
    plain.strLabel = "rent";
    plain.nAmount = 150000000;
    plain.strMessage = "for March";

    payments::PaymentDetails details;
    details.set_network("regtest");
    details.set_time(1500000000);
    payments::Output* out = details.add_outputs();
    out->set_amount(700000000);
    out->set_script(std::string("\x76\xa9\x14", 3) + std::string(20, '\x22') + std::string("\x88\xac", 2));
    payments::PaymentRequest request;
    std::string strDetails;
    details.SerializeToString(&strDetails);
    request.set_serialized_payment_details(strDetails);
    CRecentRequestRecord withRequest = plain;
    withRequest.nId = 12;
    // Serialises straight into the record's field, so the request travels as opaque bytes inside
    // the record.
    request.SerializeToString(&withRequest.strPaymentRequest);
    withRequest.strAuthenticatedMerchant = "shop.example";

    std::vector<FuzzBuffer> vSeeds;
    for (const CRecentRequestRecord* record : {&plain, &withRequest})
        vSeeds.push_back(FuzzText(EncodeRecentRequestRecord(*record)));
    return vSeeds;
}

FUZZ_REGISTER("recent_request", {[](const uint8_t* pch, size_t n) {
                  const std::string strData((const char*)pch, n);
                  CRecentRequestRecord record;
                  std::string strError;
                  if (!DecodeRecentRequestRecord(strData, record, strError)) {
                      // A refusal must come with a message, and the half-read record is not looked
                      // at further.
                      assert(!strError.empty());
                      return;
                  }
                  // What was read writes back to the bytes it was read from.
                  const std::string strBack = EncodeRecentRequestRecord(record);
                  // Only a prefix is compared, so bytes after the record are tolerated: if 80 of
                  // 100 input bytes form the record, the last 20 are ignored. A result longer than
                  // the input fails the comparison.
                  assert(strData.compare(0, strBack.size(), strBack) == 0);
                  if (!record.strPaymentRequest.empty()) {
                      payments::PaymentRequest request;
                      payments::PaymentDetails details;
                      // A record may hold request bytes that don't decode. That is no error here,
                      // as long as the request is left uninitialised.
                      if (!DecodePaymentRequest(record.strPaymentRequest, request, details))
                          assert(!request.IsInitialized());
                  }
              },
              [] { FuzzSelectRegtest(); }, [] { return Seeds(); }});

} // namespace
