/*
 * Implements both kinds of device context over one PipelineState, state_, which every setter
 * changes through Submit. On the immediate context, state changes apply to state_ at once. Draws,
 * copies, updates, clears and mip generation are queued as closures instead, and a draw carries a
 * copy of the pipeline as it was when called. RunQueuedWork runs that queue, and Map calls it
 * first. On a deferred context every command is appended to recorded_, with state commands also
 * applied to state_; FinishCommandList packs them, with the state recording began from, into a
 * CommandList that ExecuteCommandList replays. Getters read state_ directly.
 */
#include "Context.h"

#include <algorithm>

#include "Device.h"
#include "Transfers.h"

namespace vsk::d3d11 {
namespace {

template <class Impl, class Iface>
std::vector<Ref<Impl>> Collect(Iface* const* items, UINT count) {
    // One Ref per requested slot; a null items array yields count empty Refs, which unbind those
    // slots when assigned.
    std::vector<Ref<Impl>> refs(count);
    for (UINT i = 0; i < count && items != nullptr; ++i) refs[i] = static_cast<Impl*>(items[i]);
    return refs;
}

// Slots out of range make the whole call do nothing, as the runtime drops it.
template <class Impl, size_t N>
bool SlotsFit(const std::array<Ref<Impl>, N>&, UINT start, size_t count) {
    // Written as a subtraction so start plus count cannot wrap. With N = 14, start 10 and count 5
    // gives 5 > 4 and fails, and start 15 fails before N - start is computed.
    return start <= N && count <= N - start;
}

template <class Impl, size_t N>
void Assign(std::array<Ref<Impl>, N>& slots, UINT start, const std::vector<Ref<Impl>>& refs) {
    // Precondition: SlotsFit has passed for refs.size(), since std::copy checks no bounds.
    std::copy(refs.begin(), refs.end(), slots.begin() + start);
}

template <class Iface, class Impl, size_t N>
void GiveSlots(const std::array<Ref<Impl>, N>& slots, UINT start, UINT count, Iface** out) {
    for (UINT i = 0; i < count && out != nullptr; ++i) {
        // Requested slots past the end report null instead of failing; a null out array makes the
        // call write nothing.
        out[i] = size_t{start} + i < N ? GiveOut<Iface>(slots[start + i].Get()) : nullptr;
    }
}

template <class Iface, class Impl>
void GiveOne(const Ref<Impl>& ref, Iface** out) {
    if (out != nullptr) *out = GiveOut<Iface>(ref.Get());
}

// Keeps a resource alive in a recorded command.
struct HeldResource {
    explicit HeldResource(ID3D11Resource* resource) {
        // Holds whichever of the two the resource resolves to, so recorded work keeps it alive
        // until it runs even if the caller releases it.
        const ResourceRef ref = ResolveResource(resource);
        buffer = ref.buffer;
        texture = ref.texture;
    }
    ID3D11Resource* Get() const {
        // Prefers the buffer; a resource that resolved to neither gives null.
        return buffer ? static_cast<ID3D11Resource*>(buffer.Get()) : static_cast<ID3D11Resource*>(texture.Get());
    }
    Ref<Buffer> buffer;
    Ref<Texture2D> texture;
};

}  // namespace

// A command list answers only as itself or as a device child.
HRESULT CommandList::QueryInterface(REFIID riid, void** ppv) {
    return QueryFrom(riid, ppv, {{IID_ID3D11CommandList, this}, {IID_ID3D11DeviceChild, this}});
}

Context::Context(Device* device, D3D11_DEVICE_CONTEXT_TYPE type)
    : DeviceChild(Kind::DeviceContext, device, type == D3D11_DEVICE_CONTEXT_DEFERRED), type_(type) {}

Context* Context::MakeImmediate(Device* device) { return new Context(device, D3D11_DEVICE_CONTEXT_IMMEDIATE); }

Context* Context::MakeDeferred(Device* device) { return new Context(device, D3D11_DEVICE_CONTEXT_DEFERRED); }

HRESULT Context::QueryInterface(REFIID riid, void** ppv) {
    ID3D11DeviceContext* context = this;
    // Only the immediate context answers ID3D11Multithread; a deferred one falls through to the
    // list below, which lacks it.
    if (type_ == D3D11_DEVICE_CONTEXT_IMMEDIATE && riid == IID_ID3D11Multithread) {
        return QueryFrom(riid, ppv, {{IID_ID3D11Multithread, static_cast<ID3D11Multithread*>(this)}});
    }
    return QueryFrom(riid, ppv, {{IID_ID3D11DeviceContext, context}, {IID_ID3D11DeviceChild, context}});
}

ULONG Context::AddRef() {
    // The immediate context shares the device's reference count, so holding it keeps the device
    // alive; deferred contexts keep a count of their own.
    return type_ == D3D11_DEVICE_CONTEXT_IMMEDIATE ? DeviceInterface(Owner())->AddRef() : AddPublic();
}

ULONG Context::Release() {
    return type_ == D3D11_DEVICE_CONTEXT_IMMEDIATE ? DeviceInterface(Owner())->Release() : ReleasePublic();
}

void Context::Submit(Command command, CommandKind kind) {
    // State commands also update state_ here, so getters see them and later checks test against
    // them; every command is kept for FinishCommandList.
    if (type_ == D3D11_DEVICE_CONTEXT_DEFERRED) {
        if (kind == CommandKind::State) command(state_);
        recorded_.push_back(std::move(command));
        return;
    }
    // Immediate state changes take effect now and never reach the queue.
    if (kind == CommandKind::State) {
        command(state_);
        return;
    }
    // A draw runs later with the pipeline bound now.
    PipelineState drawState = kind == CommandKind::Draw ? state_ : PipelineState{};
    Queue([command = std::move(command), drawState = std::move(drawState)]() mutable { command(drawState); });
}

void Context::Queue(std::function<void()> work) {
    // Guarded because work may be queued from more than one thread while another drains the queue.
    std::lock_guard<std::mutex> lock(queueMutex_);
    queued_.push_back(std::move(work));
}

void Context::RunQueuedWork() {
    // Deferred contexts never queue; their work lives in recorded_.
    if (type_ == D3D11_DEVICE_CONTEXT_DEFERRED) return;
    std::vector<std::function<void()>> done;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // Under the lock, so work queued from two threads still runs once and in order.
        for (auto& work : queued_) work();
        done.swap(queued_);
    }
    // The references the work held go here, outside the lock.
}

void Context::VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppConstantBuffers) {
    // Out-of-range calls are dropped here, before anything is applied or recorded.
    if (!SlotsFit(state_.vsConstantBuffers, StartSlot, NumBuffers)) return;
    Submit([StartSlot, refs = Collect<Buffer>(ppConstantBuffers, NumBuffers)](
               PipelineState& s) { Assign(s.vsConstantBuffers, StartSlot, refs); },
           CommandKind::State);
}

void Context::PSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView* const* ppViews) {
    if (!SlotsFit(state_.psResources, StartSlot, NumViews)) return;
    Submit([StartSlot, refs = Collect<ShaderResourceView>(ppViews, NumViews)](
               PipelineState& s) { Assign(s.psResources, StartSlot, refs); },
           CommandKind::State);
}

void Context::PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) {
    if (!SlotsFit(state_.psSamplers, StartSlot, NumSamplers)) return;
    Submit([StartSlot, refs = Collect<SamplerState>(ppSamplers, NumSamplers)](
               PipelineState& s) { Assign(s.psSamplers, StartSlot, refs); },
           CommandKind::State);
}

void Context::PSSetShader(ID3D11PixelShader* pPixelShader, ID3D11ClassInstance* const*, UINT) {
    Submit([shader = Ref<PixelShader>(static_cast<PixelShader*>(pPixelShader))](PipelineState& s) { s.pixelShader = shader; },
           CommandKind::State);
}

void Context::VSSetShader(ID3D11VertexShader* pVertexShader, ID3D11ClassInstance* const*, UINT) {
    Submit([shader = Ref<VertexShader>(static_cast<VertexShader*>(pVertexShader))](
               PipelineState& s) { s.vertexShader = shader; },
           CommandKind::State);
}

void Context::IASetInputLayout(ID3D11InputLayout* pInputLayout) {
    Submit([layout = Ref<InputLayout>(static_cast<InputLayout*>(pInputLayout))](PipelineState& s) { s.inputLayout = layout; },
           CommandKind::State);
}

void Context::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppVertexBuffers,
                                 const UINT* pStrides, const UINT* pOffsets) {
    // Same range rule as SlotsFit, against the fixed vertex input slot count.
    if (StartSlot > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT ||
        NumBuffers > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT - StartSlot) {
        return;
    }
    std::vector<VertexBufferBinding> bindings(NumBuffers);
    for (UINT i = 0; i < NumBuffers; ++i) {
        // A null buffer array unbinds each slot; null strides or offsets store 0.
        bindings[i].buffer = ppVertexBuffers != nullptr ? static_cast<Buffer*>(ppVertexBuffers[i]) : nullptr;
        bindings[i].stride = pStrides != nullptr ? pStrides[i] : 0;
        bindings[i].offset = pOffsets != nullptr ? pOffsets[i] : 0;
    }
    Submit([StartSlot, bindings](PipelineState& s) {
        std::copy(bindings.begin(), bindings.end(), s.vertexBuffers.begin() + StartSlot);
    },
           CommandKind::State);
}

void Context::IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) {
    Submit([buffer = Ref<Buffer>(static_cast<Buffer*>(pIndexBuffer)), Format, Offset](PipelineState& s) {
        s.indexBuffer = buffer;
        s.indexFormat = Format;
        s.indexOffset = Offset;
    },
           CommandKind::State);
}

void Context::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) {
    Submit([Topology](PipelineState& s) { s.topology = Topology; }, CommandKind::State);
}

void Context::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                 ID3D11DepthStencilView* pDepthStencilView) {
    // More views than render target slots drops the call and leaves the current targets bound.
    if (NumViews > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) return;
    Submit([targets = Collect<RenderTargetView>(ppRenderTargetViews, NumViews),
            depth = Ref<DepthStencilView>(static_cast<DepthStencilView*>(pDepthStencilView))](PipelineState& s) {
        // Slots past NumViews are unbound.
        s.renderTargets = {};
        Assign(s.renderTargets, 0, targets);
        s.depthStencilView = depth;
    },
           CommandKind::State);
}

void Context::OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4], UINT SampleMask) {
    // A null BlendFactor stores 1, 1, 1, 1.
    std::array<FLOAT, 4> factor = {1.0f, 1.0f, 1.0f, 1.0f};
    if (BlendFactor != nullptr) std::copy(BlendFactor, BlendFactor + 4, factor.begin());
    Submit([state = Ref<BlendState>(static_cast<BlendState*>(pBlendState)), factor, SampleMask](PipelineState& s) {
        s.blendState = state;
        s.blendFactor = factor;
        s.sampleMask = SampleMask;
    },
           CommandKind::State);
}

void Context::OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState, UINT StencilRef) {
    Submit([state = Ref<DepthStencilState>(static_cast<DepthStencilState*>(pDepthStencilState)), StencilRef](PipelineState& s) {
        s.depthStencilState = state;
        s.stencilRef = StencilRef;
    },
           CommandKind::State);
}

void Context::RSSetState(ID3D11RasterizerState* pRasterizerState) {
    Submit([state = Ref<RasterizerState>(static_cast<RasterizerState*>(pRasterizerState))](
               PipelineState& s) { s.rasterizerState = state; },
           CommandKind::State);
}

void Context::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) {
    // Too many viewports, or a nonzero count with no array, drops the call; a zero count records
    // an empty set, so viewportCount becomes 0.
    if (NumViewports > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (NumViewports > 0 && !pViewports)) {
        return;
    }
    std::vector<D3D11_VIEWPORT> viewports(pViewports, pViewports + NumViewports);
    Submit([viewports](PipelineState& s) {
        s.viewportCount = static_cast<UINT>(viewports.size());
        std::copy(viewports.begin(), viewports.end(), s.viewports.begin());
    },
           CommandKind::State);
}

void Context::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) {
    // Fields are the indexed flag, count, start location and base vertex; Draw passes a base of 0.
    const DrawCall call{true, IndexCount, StartIndexLocation, BaseVertexLocation};
    Submit([call](PipelineState& s) { ExecuteDraw(s, call); }, CommandKind::Draw);
}

void Context::Draw(UINT VertexCount, UINT StartVertexLocation) {
    const DrawCall call{false, VertexCount, StartVertexLocation, 0};
    Submit([call](PipelineState& s) { ExecuteDraw(s, call); }, CommandKind::Draw);
}

HRESULT Context::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT,
                     D3D11_MAPPED_SUBRESOURCE* pMappedResource) {
    // Zeroed before any check, so every failure path leaves the output empty.
    if (pMappedResource != nullptr) *pMappedResource = {};
    if (type_ == D3D11_DEVICE_CONTEXT_DEFERRED) return DXGI_ERROR_INVALID_CALL;
    if (HRESULT hr = InjectedFailure("Map"); FAILED(hr)) return hr;
    // The processor reads and writes what the queued work has made.
    RunQueuedWork();
    return MapResource(pResource, Subresource, MapType, pMappedResource);
}

void Context::Unmap(ID3D11Resource* pResource, UINT Subresource) {
    // Deferred contexts cannot map, so there is nothing to unmap.
    if (type_ == D3D11_DEVICE_CONTEXT_IMMEDIATE) UnmapResource(pResource, Subresource);
}

void Context::CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) {
    // Both resources are held rather than kept as raw pointers, because on the immediate context
    // this runs only when the queue is next drained.
    Submit([dst = HeldResource(pDstResource), src = HeldResource(pSrcResource)](
               PipelineState&) { CopyResourceData(dst.Get(), src.Get()); },
           CommandKind::Work);
}

void Context::UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource, const D3D11_BOX* pDstBox,
                                const void* pSrcData, UINT SrcRowPitch, UINT) {
    UpdateData update;
    // A false return drops the call with nothing recorded; otherwise update is moved into the
    // command and applied when it runs.
    if (!PrepareUpdate(pDstResource, DstSubresource, pDstBox, pSrcData, SrcRowPitch, update)) return;
    Submit([dst = HeldResource(pDstResource), DstSubresource, update = std::move(update)](
               PipelineState&) { ApplyUpdate(dst.Get(), DstSubresource, update); },
           CommandKind::Work);
}

void Context::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView, const FLOAT ColorRGBA[4]) {
    if (pRenderTargetView == nullptr || ColorRGBA == nullptr) return;
    std::array<FLOAT, 4> color;
    // Copied by value so the caller's array need not outlive the call.
    std::copy(ColorRGBA, ColorRGBA + 4, color.begin());
    Submit([view = Ref<RenderTargetView>(static_cast<RenderTargetView*>(pRenderTargetView)), color](
               PipelineState&) { ClearColor(view.Get(), color.data()); },
           CommandKind::Work);
}

void Context::ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags, FLOAT Depth,
                                    UINT8 Stencil) {
    if (pDepthStencilView == nullptr) return;
    Submit([view = Ref<DepthStencilView>(static_cast<DepthStencilView*>(pDepthStencilView)), ClearFlags, Depth, Stencil](
               PipelineState&) { ClearDepth(view.Get(), ClearFlags, Depth, Stencil); },
           CommandKind::Work);
}

void Context::GenerateMips(ID3D11ShaderResourceView* pShaderResourceView) {
    if (pShaderResourceView == nullptr) return;
    Submit([view = Ref<ShaderResourceView>(static_cast<ShaderResourceView*>(pShaderResourceView))](
               PipelineState&) { GenerateMipChain(view.Get()); },
           CommandKind::Work);
}

static void ReplayCommandList(PipelineState& state, const CommandList& list, BOOL restoreState) {
    // Replay starts from the state the list was recorded from and ends either back on the caller's
    // state or on a cleared one. Example: a list replayed with restore FALSE leaves an empty
    // pipeline, not the one the list bound.
    PipelineState saved = state;
    state = list.start;
    for (const auto& command : list.commands) command(state);
    state = restoreState ? std::move(saved) : PipelineState{};
}

void Context::ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL RestoreContextState) {
    if (pCommandList == nullptr) return;
    Ref<CommandList> list = static_cast<CommandList*>(pCommandList);
    // A deferred context records the replay itself, so it nests inside the list being built.
    if (type_ == D3D11_DEVICE_CONTEXT_DEFERRED) {
        recorded_.push_back(
            [list, RestoreContextState](PipelineState& s) { ReplayCommandList(s, *list.Get(), RestoreContextState); });
    } else {
        // The list runs on a state of its own: it starts from the state it was recorded from.
        Queue([list] {
            PipelineState state;
            // The local state is discarded afterwards; the context's own state_ is adjusted below
            // instead.
            ReplayCommandList(state, *list.Get(), TRUE);
        });
    }
    // Mirrors what the replay does to its state: without restore the pipeline ends empty, with it
    // state_ stays as it was.
    if (!RestoreContextState) state_ = PipelineState{};
}

void Context::VSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppConstantBuffers) {
    GiveSlots(state_.vsConstantBuffers, StartSlot, NumBuffers, ppConstantBuffers);
}

void Context::PSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView** ppViews) {
    GiveSlots(state_.psResources, StartSlot, NumViews, ppViews);
}

void Context::PSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers) {
    GiveSlots(state_.psSamplers, StartSlot, NumSamplers, ppSamplers);
}

void Context::PSGetShader(ID3D11PixelShader** ppPixelShader, ID3D11ClassInstance**, UINT* pNumClassInstances) {
    GiveOne(state_.pixelShader, ppPixelShader);
    if (pNumClassInstances != nullptr) *pNumClassInstances = 0;
}

void Context::VSGetShader(ID3D11VertexShader** ppVertexShader, ID3D11ClassInstance**, UINT* pNumClassInstances) {
    GiveOne(state_.vertexShader, ppVertexShader);
    if (pNumClassInstances != nullptr) *pNumClassInstances = 0;
}

void Context::IAGetInputLayout(ID3D11InputLayout** ppInputLayout) { GiveOne(state_.inputLayout, ppInputLayout); }

void Context::IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppVertexBuffers, UINT* pStrides,
                                 UINT* pOffsets) {
    for (UINT i = 0; i < NumBuffers; ++i) {
        // Slots past the array report a null buffer with stride and offset 0 rather than failing.
        const bool inRange = size_t{StartSlot} + i < state_.vertexBuffers.size();
        const VertexBufferBinding empty;
        const VertexBufferBinding& binding = inRange ? state_.vertexBuffers[StartSlot + i] : empty;
        if (ppVertexBuffers != nullptr) ppVertexBuffers[i] = GiveOut<ID3D11Buffer>(binding.buffer.Get());
        if (pStrides != nullptr) pStrides[i] = binding.stride;
        if (pOffsets != nullptr) pOffsets[i] = binding.offset;
    }
}

void Context::IAGetIndexBuffer(ID3D11Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset) {
    GiveOne(state_.indexBuffer, pIndexBuffer);
    if (Format != nullptr) *Format = state_.indexFormat;
    if (Offset != nullptr) *Offset = state_.indexOffset;
}

void Context::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* pTopology) {
    if (pTopology != nullptr) *pTopology = state_.topology;
}

void Context::OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView** ppRenderTargetViews,
                                 ID3D11DepthStencilView** ppDepthStencilView) {
    GiveSlots(state_.renderTargets, 0, NumViews, ppRenderTargetViews);
    GiveOne(state_.depthStencilView, ppDepthStencilView);
}

void Context::OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4], UINT* pSampleMask) {
    GiveOne(state_.blendState, ppBlendState);
    if (BlendFactor != nullptr) std::copy(state_.blendFactor.begin(), state_.blendFactor.end(), BlendFactor);
    if (pSampleMask != nullptr) *pSampleMask = state_.sampleMask;
}

void Context::OMGetDepthStencilState(ID3D11DepthStencilState** ppDepthStencilState, UINT* pStencilRef) {
    GiveOne(state_.depthStencilState, ppDepthStencilState);
    if (pStencilRef != nullptr) *pStencilRef = state_.stencilRef;
}

void Context::RSGetState(ID3D11RasterizerState** ppRasterizerState) { GiveOne(state_.rasterizerState, ppRasterizerState); }

void Context::RSGetViewports(UINT* pNumViewports, D3D11_VIEWPORT* pViewports) {
    if (pNumViewports == nullptr) return;
    // With no array, only the count of bound viewports is reported.
    if (pViewports == nullptr) {
        *pNumViewports = state_.viewportCount;
        return;
    }
    // *pNumViewports is read as the array's capacity: all of it is written, with entries past the
    // bound count zeroed, and it is then lowered to the count filled. Example: capacity 4 with 2
    // bound writes 2 viewports and 2 zeroed entries, and returns 2.
    for (UINT i = 0; i < *pNumViewports; ++i) pViewports[i] = i < state_.viewportCount ? state_.viewports[i] : D3D11_VIEWPORT{};
    *pNumViewports = std::min(*pNumViewports, state_.viewportCount);
}

void Context::ClearState() {
    // Goes through Submit, so on a deferred context the reset is also recorded into the list.
    Submit([](PipelineState& s) { s = PipelineState{}; }, CommandKind::State);
}

HRESULT Context::FinishCommandList(BOOL RestoreDeferredContextState, ID3D11CommandList** ppCommandList) {
    if (type_ == D3D11_DEVICE_CONTEXT_IMMEDIATE) return DXGI_ERROR_INVALID_CALL;
    if (ppCommandList == nullptr) return E_INVALIDARG;
    *ppCommandList = nullptr;
    // On an injected failure *ppCommandList stays null and recorded_ and recordingStart_ are
    // untouched, so the recording can still be finished later.
    if (HRESULT hr = InjectedFailure("FinishCommandList"); FAILED(hr)) return hr;
    *ppCommandList = new CommandList(Owner(), std::move(recordingStart_), std::move(recorded_));
    // A moved-from vector holds valid but unspecified contents; clearing it makes the next
    // recording start empty.
    recorded_.clear();
    if (!RestoreDeferredContextState) state_ = PipelineState{};
    // The next list replays from the state the context has now.
    recordingStart_ = state_;
    return S_OK;
}

BOOL Context::SetMultithreadProtected(BOOL bMTProtect) {
    // Returns the previous setting.
    return multithreadProtected_.exchange(bMTProtect);
}

}  // namespace vsk::d3d11
