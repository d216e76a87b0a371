// minimal_window: the least an SDL2 + Vulkan program does before its first
// frame is on screen: a 1080x760 window, an instance with the surface
// extensions SDL names, the first device whose queue draws and presents, a
// FIFO swapchain, one image cleared and presented. start_bench's peer for
// the launcher's start; it prints "presented" once the frame is queued.
// With --triangle the frame also draws one triangle (a pipeline of two small
// shaders, no buffers, no textures, no blending): the least a program that
// draws anything at all pays on top, which on a driver that compiles its
// draw code at the first draw (lavapipe) is most of its first frame.
// Exit code 1 when any step fails (the step is named on stderr).
#define VK_NO_PROTOTYPES
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Returns 1 so that each failing check in main can end the program with one `return fail(step)`.
int fail(const char* step) {
    std::fprintf(stderr, "minimal_window: %s failed\n", step);
    return 1;
}

// Shader code included at build time as 32-bit words, as vkCreateShaderModule takes it; as a
// uint32_t array its sizeof is the byte count that codeSize wants, and the element type keeps
// pCode 4-byte aligned.
const uint32_t triangle_vert[] = {
#include "triangle.vert.inc"
};
// The fragment stage's words, index 1 of the code pairs in make_triangle.
const uint32_t triangle_frag[] = {
#include "triangle.frag.inc"
};

// What --triangle makes: a render pass that clears the image and leaves it
// ready to present, its framebuffer and the pipeline.
struct Triangle {
    VkRenderPass pass = VK_NULL_HANDLE;
    // A view of the one swapchain image that main acquired; it is the framebuffer's only
    // attachment, so this framebuffer serves that image alone.
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    // Vertex module at index 0 and fragment module at index 1, the same order as the stages built
    // in make_triangle; destroy_triangle destroys both.
    VkShaderModule modules[2] = {};
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
};

// Makes, in order, the render pass, the image view, the framebuffer, the two shader modules, the
// pipeline layout and the pipeline, each later step needing earlier handles (the framebuffer needs
// the pass and view, the pipeline the layout and pass). It returns false at the first call that
// fails, with the handles made so far left in t. Device functions are fetched through gdpa because
// VK_NO_PROTOTYPES leaves no prototypes to call.
bool make_triangle(VkDevice device, PFN_vkGetDeviceProcAddr gdpa, VkImage image, VkFormat format, VkExtent2D extent,
                   Triangle& t) {
// Declares a local of the function's pointer type named as the function itself, so the calls below
// read like ordinary Vulkan calls.
#define DEVICE(name) auto name = reinterpret_cast<PFN_##name>(gdpa(device, #name))
    DEVICE(vkCreateRenderPass);
    DEVICE(vkCreateImageView);
    DEVICE(vkCreateFramebuffer);
    DEVICE(vkCreateShaderModule);
    DEVICE(vkCreatePipelineLayout);
    DEVICE(vkCreateGraphicsPipelines);
#undef DEVICE
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    // The pass clears the image when it begins, with the clear value main passes, and stores the
    // result so the drawn pixels survive to be presented.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // UNDEFINED lets the freshly acquired image's old content be dropped, since it is cleared
    // anyway; ending in PRESENT_SRC_KHR means the pass itself leaves the image ready for
    // vkQueuePresentKHR, with no separate barrier.
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    // Attachment 0 of pAttachments, held in COLOR_ATTACHMENT_OPTIMAL during the subpass; the pass
    // makes that layout change itself.
    VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour;
    // The image is written only once the acquire's semaphore has been waited for.
    VkSubpassDependency after_acquire{};
    after_acquire.srcSubpass = VK_SUBPASS_EXTERNAL;
    // The same stage that main's submit waits at on this path, so the semaphore wait, and with it
    // the layout change out of UNDEFINED, comes before the first colour write; srcAccessMask stays
    // 0, as no earlier write to the image is ordered here.
    after_acquire.srcStageMask = after_acquire.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    after_acquire.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo rpi{};
    rpi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rpi.attachmentCount = 1;
    rpi.pAttachments = &attachment;
    rpi.subpassCount = 1;
    rpi.pSubpasses = &subpass;
    rpi.dependencyCount = 1;
    rpi.pDependencies = &after_acquire;
    if (vkCreateRenderPass(device, &rpi, nullptr, &t.pass) != VK_SUCCESS) return false;

    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    // Colour aspect, mip level 0, one level, layer 0, one layer, matching the swapchain's single
    // array layer.
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(device, &vi, nullptr, &t.view) != VK_SUCCESS) return false;
    VkFramebufferCreateInfo fbi{};
    fbi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fbi.renderPass = t.pass;
    fbi.attachmentCount = 1;
    fbi.pAttachments = &t.view;
    // The framebuffer has the swapchain's extent, the same extent main gives as the render area.
    fbi.width = extent.width;
    fbi.height = extent.height;
    fbi.layers = 1;
    if (vkCreateFramebuffer(device, &fbi, nullptr, &t.framebuffer) != VK_SUCCESS) return false;

    // Sizes are in bytes, from sizeof of the arrays; index 0 is the vertex stage and index 1 the
    // fragment stage, matching the stage choice in the loop.
    const std::pair<const uint32_t*, size_t> code[2] = {{triangle_vert, sizeof triangle_vert},
                                                        {triangle_frag, sizeof triangle_frag}};
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (int i = 0; i < 2; ++i) {
        VkShaderModuleCreateInfo smi{};
        smi.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        smi.pCode = code[i].first;
        smi.codeSize = code[i].second;
        if (vkCreateShaderModule(device, &smi, nullptr, &t.modules[i]) != VK_SUCCESS) return false;
        stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[i].module = t.modules[i];
        // Each module must hold an entry point of this name.
        stages[i].pName = "main";
    }
    // An empty layout: no descriptor sets and no push constants, as the shaders are given no
    // resources.
    VkPipelineLayoutCreateInfo pli{};
    pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    if (vkCreatePipelineLayout(device, &pli, nullptr, &t.layout) != VK_SUCCESS) return false;

    // No bindings and no attributes are declared, so the draw of three vertices runs with no
    // vertex buffer bound.
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Viewport and scissor are fixed in the pipeline with this extent and depth 0 to 1, so the
    // pipeline fits only a swapchain of this size.
    VkViewport viewport{0, 0, float(extent.width), float(extent.height), 0, 1};
    VkRect2D scissor{{0, 0}, extent};
    VkPipelineViewportStateCreateInfo vps{};
    vps.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    vps.viewportCount = 1;
    vps.pViewports = &viewport;
    vps.scissorCount = 1;
    vps.pScissors = &scissor;
    // No culling, so the triangle shows whichever way it winds; lineWidth must be 1.0 even for
    // filled polygons.
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    // One sample, the same count as the render pass's attachment.
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Blending stays off from the zero initialisation; the write mask must name all four channels,
    // or nothing would be written.
    VkPipelineColorBlendAttachmentState write_all{};
    write_all.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                               VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &write_all;
    // No depth-stencil state, as the render pass has no depth attachment, and no dynamic state, as
    // viewport and scissor are fixed.
    VkGraphicsPipelineCreateInfo gpi{};
    gpi.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    gpi.stageCount = 2;
    gpi.pStages = stages;
    gpi.pVertexInputState = &input;
    gpi.pInputAssemblyState = &assembly;
    gpi.pViewportState = &vps;
    gpi.pRasterizationState = &raster;
    gpi.pMultisampleState = &multisample;
    gpi.pColorBlendState = &blend;
    gpi.layout = t.layout;
    gpi.renderPass = t.pass;
    // No pipeline cache is given, so the pipeline is built from its shader code on each run.
    return vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &gpi, nullptr, &t.pipeline) == VK_SUCCESS;
}

// Destroys everything make_triangle made, each object before the ones it was made from: pipeline
// before its layout and modules, framebuffer before its view and pass. The caller must first make
// sure the device no longer uses them, as main does with vkDeviceWaitIdle.
void destroy_triangle(VkDevice device, PFN_vkGetDeviceProcAddr gdpa, Triangle& t) {
#define DEVICE(name) auto name = reinterpret_cast<PFN_##name>(gdpa(device, #name))
    DEVICE(vkDestroyPipeline);
    DEVICE(vkDestroyPipelineLayout);
    DEVICE(vkDestroyShaderModule);
    DEVICE(vkDestroyFramebuffer);
    DEVICE(vkDestroyImageView);
    DEVICE(vkDestroyRenderPass);
#undef DEVICE
    vkDestroyPipeline(device, t.pipeline, nullptr);
    vkDestroyPipelineLayout(device, t.layout, nullptr);
    for (VkShaderModule m : t.modules) vkDestroyShaderModule(device, m, nullptr);
    vkDestroyFramebuffer(device, t.framebuffer, nullptr);
    vkDestroyImageView(device, t.view, nullptr);
    vkDestroyRenderPass(device, t.pass, nullptr);
}

}  // namespace

// Runs each step once, in the order Vulkan needs: window, instance, surface, device and queue,
// swapchain, command buffer and semaphores, acquire, record, submit, present, then waits for the
// device and destroys everything in reverse. Any failing step ends the program through fail.
int main(int argc, char** argv) {
    // --triangle is the only argument accepted; any other, or more than one, gives the usage and
    // exit code 2.
    const bool triangle = argc > 1 && std::strcmp(argv[1], "--triangle") == 0;
    if (argc > 2 || (argc == 2 && !triangle)) {
        std::fprintf(stderr, "usage: minimal_window [--triangle]\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("SDL_Init");
    // SDL_WINDOW_VULKAN is needed for SDL to make a Vulkan surface for this window; the window is
    // placed at 0,0 with the 1080x760 size that the swapchain also falls back to.
    SDL_Window* window = SDL_CreateWindow("minimal_window", 0, 0, 1080, 760, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    if (!window) return fail("SDL_CreateWindow");
    // With VK_NO_PROTOTYPES every Vulkan function is reached through this pointer from the Vulkan
    // library SDL has loaded.
    auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    if (!gipa) return fail("loading Vulkan");
// A null instance is allowed only for global functions such as vkCreateInstance.
#define GLOBAL(name) auto name = reinterpret_cast<PFN_##name>(gipa(nullptr, #name))
    GLOBAL(vkCreateInstance);
#undef GLOBAL

    // The usual two calls: the first gets the count, the second fills the names.
    unsigned count = 0;
    SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr);
    std::vector<const char*> extensions(count);
    SDL_Vulkan_GetInstanceExtensions(window, &count, extensions.data());
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_2;
    VkInstanceCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ici.pApplicationInfo = &app;
    // Only the surface extensions SDL names are enabled, and no layers.
    ici.enabledExtensionCount = count;
    ici.ppEnabledExtensionNames = extensions.data();
    VkInstance instance;
    if (vkCreateInstance(&ici, nullptr, &instance) != VK_SUCCESS) return fail("vkCreateInstance");
#define INSTANCE(name) auto name = reinterpret_cast<PFN_##name>(gipa(instance, #name))
    INSTANCE(vkEnumeratePhysicalDevices);
    INSTANCE(vkGetPhysicalDeviceQueueFamilyProperties);
    INSTANCE(vkGetPhysicalDeviceSurfaceSupportKHR);
    INSTANCE(vkGetPhysicalDeviceSurfaceCapabilitiesKHR);
    INSTANCE(vkGetPhysicalDeviceSurfaceFormatsKHR);
    INSTANCE(vkCreateDevice);
    INSTANCE(vkGetDeviceProcAddr);
    INSTANCE(vkDestroyInstance);
    INSTANCE(vkDestroySurfaceKHR);
#undef INSTANCE
    VkSurfaceKHR surface;
    if (!SDL_Vulkan_CreateSurface(window, instance, &surface)) return fail("SDL_Vulkan_CreateSurface");

    uint32_t n = 0;
    vkEnumeratePhysicalDevices(instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    vkEnumeratePhysicalDevices(instance, &n, devices.data());
    VkPhysicalDevice pd = VK_NULL_HANDLE;
    uint32_t family = 0;
    // Takes the first device in enumeration order with a queue family that both draws and presents
    // to this surface; the inner loop stops at the first such family and the break ends the outer
    // loop. Example: if device 0's family 0 draws but cannot present and its family 1 does both,
    // the result is device 0, family 1.
    for (VkPhysicalDevice d : devices) {
        uint32_t qn = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, nullptr);
        std::vector<VkQueueFamilyProperties> families(qn);
        vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, families.data());
        for (uint32_t q = 0; q < qn && !pd; ++q) {
            VkBool32 presents = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(d, q, surface, &presents);
            if ((families[q].queueFlags & VK_QUEUE_GRAPHICS_BIT) && presents) {
                pd = d;
                family = q;
            }
        }
        if (pd) break;
    }
    if (!pd) return fail("finding a device");
    // A single queue at priority 1.0 from the chosen family.
    float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{};
    qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qci.queueFamilyIndex = family;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    // The swapchain extension is the only device extension, needed for every swapchain call below.
    const char* swapchain_ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo dci{};
    dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = 1;
    dci.ppEnabledExtensionNames = &swapchain_ext;
    VkDevice device;
    if (vkCreateDevice(pd, &dci, nullptr, &device) != VK_SUCCESS) return fail("vkCreateDevice");
// Device functions fetched through vkGetDeviceProcAddr go straight to this device's driver.
#define DEVICE(name) auto name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name))
    DEVICE(vkGetDeviceQueue);
    DEVICE(vkCreateSwapchainKHR);
    DEVICE(vkGetSwapchainImagesKHR);
    DEVICE(vkAcquireNextImageKHR);
    DEVICE(vkQueuePresentKHR);
    DEVICE(vkCreateCommandPool);
    DEVICE(vkAllocateCommandBuffers);
    DEVICE(vkBeginCommandBuffer);
    DEVICE(vkCmdPipelineBarrier);
    DEVICE(vkCmdClearColorImage);
    DEVICE(vkCmdBeginRenderPass);
    DEVICE(vkCmdBindPipeline);
    DEVICE(vkCmdDraw);
    DEVICE(vkCmdEndRenderPass);
    DEVICE(vkEndCommandBuffer);
    DEVICE(vkQueueSubmit);
    DEVICE(vkCreateSemaphore);
    DEVICE(vkDeviceWaitIdle);
    DEVICE(vkDestroySemaphore);
    DEVICE(vkDestroyCommandPool);
    DEVICE(vkDestroySwapchainKHR);
    DEVICE(vkDestroyDevice);
#undef DEVICE
    VkQueue queue;
    // Queue 0 of the chosen family, the one queue the device was made with.
    vkGetDeviceQueue(device, family, 0, &queue);

    VkSurfaceCapabilitiesKHR caps;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(pd, surface, &caps);
    uint32_t fn = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(pd, surface, &fn, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(fn);
    vkGetPhysicalDeviceSurfaceFormatsKHR(pd, surface, &fn, formats.data());
    // The first reported format is used whatever it is; the triangle's render pass and view take
    // the same format.
    if (formats.empty()) return fail("finding a surface format");
    VkSwapchainCreateInfoKHR sci{};
    sci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    sci.surface = surface;
    // One image above the minimum, cut to the maximum when there is one (a maximum of 0 means no
    // limit). Example: minimum 2, maximum 3 gives 3; minimum 3, maximum 3 gives 4, cut back to 3.
    sci.minImageCount = caps.minImageCount + 1;
    if (caps.maxImageCount && sci.minImageCount > caps.maxImageCount) sci.minImageCount = caps.maxImageCount;
    sci.imageFormat = formats[0].format;
    sci.imageColorSpace = formats[0].colorSpace;
    // A current width of UINT32_MAX means the swapchain sets the surface's size, and the window's
    // 1080x760 is used.
    sci.imageExtent = caps.currentExtent.width != UINT32_MAX ? caps.currentExtent : VkExtent2D{1080, 760};
    sci.imageArrayLayers = 1;
    // TRANSFER_DST serves the clear path and COLOR_ATTACHMENT the triangle path, so one swapchain
    // setup serves either.
    sci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    sci.preTransform = caps.currentTransform;
    sci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // FIFO is the one present mode that every Vulkan implementation must support.
    sci.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    sci.clipped = VK_TRUE;
    VkSwapchainKHR swapchain;
    if (vkCreateSwapchainKHR(device, &sci, nullptr, &swapchain) != VK_SUCCESS) return fail("vkCreateSwapchainKHR");
    uint32_t image_count = 0;
    vkGetSwapchainImagesKHR(device, swapchain, &image_count, nullptr);
    std::vector<VkImage> images(image_count);
    vkGetSwapchainImagesKHR(device, swapchain, &image_count, images.data());

    VkCommandPoolCreateInfo pci{};

    pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pci.queueFamilyIndex = family;
    VkCommandPool pool;
    if (vkCreateCommandPool(device, &pci, nullptr, &pool) != VK_SUCCESS) return fail("vkCreateCommandPool");
    VkCommandBufferAllocateInfo cai{};
    cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cai.commandPool = pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    VkCommandBuffer cmd;
    if (vkAllocateCommandBuffers(device, &cai, &cmd) != VK_SUCCESS) return fail("vkAllocateCommandBuffers");
    VkSemaphoreCreateInfo semi{};
    semi.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // acquired is signalled by the acquire and waited for by the submit; drawn is signalled by the
    // submit and waited for by the present.
    VkSemaphore acquired, drawn;
    vkCreateSemaphore(device, &semi, nullptr, &acquired);
    vkCreateSemaphore(device, &semi, nullptr, &drawn);
    uint32_t index = 0;
    // UINT64_MAX waits without a time limit, and no fence is used; any result other than
    // VK_SUCCESS, VK_SUBOPTIMAL_KHR included, counts as failure.
    if (vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &index) != VK_SUCCESS)
        return fail("vkAcquireNextImageKHR");

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // The buffer is recorded once and submitted once.
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkClearColorValue colour{{0.95f, 0.95f, 0.95f, 1.0f}};
    // The stage at which the submit waits on acquired, set by each path to the stage of its first
    // write to the image.
    VkPipelineStageFlags wait_stage;
    Triangle drawn_triangle;
    if (triangle) {
        // The triangle, in a render pass that clears the image first.
        if (!make_triangle(device, vkGetDeviceProcAddr, images[index], sci.imageFormat, sci.imageExtent,
                           drawn_triangle))
            return fail("making the triangle's pipeline");
        vkBeginCommandBuffer(cmd, &begin);
        VkClearValue clear{};
        clear.color = colour;
        VkRenderPassBeginInfo rbi{};
        rbi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rbi.renderPass = drawn_triangle.pass;
        rbi.framebuffer = drawn_triangle.framebuffer;
        rbi.renderArea = {{0, 0}, sci.imageExtent};
        rbi.clearValueCount = 1;
        rbi.pClearValues = &clear;
        vkCmdBeginRenderPass(cmd, &rbi, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, drawn_triangle.pipeline);
        // Three vertices, one instance, first vertex and first instance 0.
        vkCmdDraw(cmd, 3, 1, 0, 0);
        vkCmdEndRenderPass(cmd);
        wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    } else {
        // One clear of the image, between the layout changes it needs.
        vkBeginCommandBuffer(cmd, &begin);
        // UNDEFINED to TRANSFER_DST_OPTIMAL drops the old content before the clear; both queue
        // families are ignored, as there is no ownership transfer.
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = images[index];
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // Nothing earlier writes the image, so srcAccessMask stays 0; the wait for the acquire
        // comes from the submit's wait at the transfer stage.
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &barrier);
        vkCmdClearColorImage(cmd, images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1,
                             &barrier.subresourceRange);
        // The same barrier, reused to move the cleared image into the layout that presenting
        // needs, after the clear's writes.
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = 0;
        // BOTTOM_OF_PIPE with dstAccessMask 0, as the present is ordered after this work by the
        // drawn semaphore rather than by the barrier.
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        // TRANSFER is the stage where the clear writes, so the wait on acquired holds back the
        // clear until the image is acquired.
        wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    }
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &drawn;
    // No fence is passed; the wait for this work is vkDeviceWaitIdle below.
    if (vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS) return fail("vkQueueSubmit");
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &drawn;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &index;
    if (vkQueuePresentKHR(queue, &present) != VK_SUCCESS) return fail("vkQueuePresentKHR");
    // Flushed at once so that a process reading this output through a pipe sees the line without
    // waiting for exit.
    std::printf("presented\n");
    std::fflush(stdout);

    // The submitted work and the present may still use the command buffer, semaphores and triangle
    // objects, so the device must be idle before any of them is destroyed.
    vkDeviceWaitIdle(device);
    // Destroyed in reverse of creation: triangle objects, semaphores, pool and swapchain before
    // the device, then the surface before the instance, and the window last.
    if (triangle) destroy_triangle(device, vkGetDeviceProcAddr, drawn_triangle);
    vkDestroySemaphore(device, acquired, nullptr);
    vkDestroySemaphore(device, drawn, nullptr);
    vkDestroyCommandPool(device, pool, nullptr);
    vkDestroySwapchainKHR(device, swapchain, nullptr);
    vkDestroyDevice(device, nullptr);
    vkDestroySurfaceKHR(instance, surface, nullptr);
    vkDestroyInstance(instance, nullptr);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
