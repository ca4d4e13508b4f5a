// The service's address and endpoints, each spelled once.
#include "service/endpoints.h"

// Every request URL starts with this root, and each endpoint below pairs its path with its method.
const char *const kdra_api_root = "https://www.premiumize.me/api/";

// The path also labels failure messages, and pz_call sends a GET unless method is exactly "POST".
const kdra_endpoint kdra_ep_account_info{"account/info", "GET"};
const kdra_endpoint kdra_ep_transfer_list{"transfer/list", "POST"};
const kdra_endpoint kdra_ep_item_listall{"item/listall", "GET"};
const kdra_endpoint kdra_ep_folder_list{"folder/list", "GET"};
const kdra_endpoint kdra_ep_item_details{"item/details", "GET"};
const kdra_endpoint kdra_ep_transfer_create{"transfer/create", "POST"};
const kdra_endpoint kdra_ep_transfer_directdl{"transfer/directdl", "POST"};
const kdra_endpoint kdra_ep_transfer_delete{"transfer/delete", "POST"};
