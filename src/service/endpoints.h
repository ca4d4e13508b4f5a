// The service's address and the endpoints the library calls.
#pragma once

// Every request URL starts with this root; kdra_base_url reports it.
extern const char *const kdra_api_root;

// An endpoint: its path (also the label of its failure messages) and method.
struct kdra_endpoint {
    const char *path;
    const char *method;
};
extern const kdra_endpoint kdra_ep_account_info;
extern const kdra_endpoint kdra_ep_transfer_list;
extern const kdra_endpoint kdra_ep_item_listall;
extern const kdra_endpoint kdra_ep_folder_list;
extern const kdra_endpoint kdra_ep_item_details;
extern const kdra_endpoint kdra_ep_transfer_create;
extern const kdra_endpoint kdra_ep_transfer_directdl;
extern const kdra_endpoint kdra_ep_transfer_delete;
