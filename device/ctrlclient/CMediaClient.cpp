/*
 * Closes the transport on destruction when one is held.
 */
#include "device/ctrlclient/CMediaClient.h"

CMediaClient::~CMediaClient() {
    if (transport_) transport_->Close();
}
